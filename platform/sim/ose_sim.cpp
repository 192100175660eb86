// Simulation backend of the OSE layer.
#include "platform/ose_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sim_bus.h"

namespace {

struct SigHeader {
  uint32_t size;
  ose::PROCESS sender;
  ose::PROCESS owner;
  uint32_t pad;
};
constexpr size_t kHdr = sizeof(SigHeader) + ((16 - sizeof(SigHeader) % 16) % 16);

SigHeader* hdr(SIGNAL* s) {
  return reinterpret_cast<SigHeader*>(reinterpret_cast<unsigned char*>(s) - kHdr);
}
uint32_t signo(SIGNAL* s) {
  uint32_t v;
  std::memcpy(&v, s, sizeof v);
  return v;
}

struct Proc {
  std::string name;
  std::deque<SIGNAL*> queue;
  bool kill = false;
  bool stopped = false;
  std::thread thread;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::map<ose::PROCESS, std::unique_ptr<Proc>> g_procs;
ose::PROCESS g_next = 1;
thread_local ose::PROCESS t_self = 0;

std::mutex g_dbg_mu;
std::string g_dbg;
bool g_dbg_echo = false;
std::atomic<long> g_heap_live{0};

Proc& self_locked() {
  if (t_self == 0) {
    t_self = g_next++;
    g_procs[t_self] = std::make_unique<Proc>();
    g_procs[t_self]->name = "thread";
  }
  return *g_procs[t_self];
}

bool selected(SIGNAL* s, const ose::SIGSELECT* sel) {
  if (!sel || sel[0] == 0) return true;
  for (uint32_t i = 1; i <= sel[0]; ++i)
    if (sel[i] == signo(s)) return true;
  return false;
}

SIGNAL* take(Proc& p, const ose::SIGSELECT* sel) {
  for (auto it = p.queue.begin(); it != p.queue.end(); ++it) {
    if (selected(*it, sel)) {
      SIGNAL* s = *it;
      p.queue.erase(it);
      hdr(s)->owner = t_self;
      return s;
    }
  }
  return nullptr;
}

}  // namespace

namespace ose {

SIGNAL* receive(const SIGSELECT* sel) {
  std::unique_lock<std::mutex> lk(g_mu);
  Proc& p = self_locked();
  for (;;) {
    if (p.kill) throw ose_sim::ProcessKilled{};
    if (SIGNAL* s = take(p, sel)) return s;
    g_cv.wait(lk);
  }
}

PROCESS sender(SIGNAL** sig) { return hdr(*sig)->sender; }

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT no) {
  size_t n = size < sizeof(uint32_t) ? sizeof(uint32_t) : size;
  unsigned char* raw = static_cast<unsigned char*>(std::calloc(1, kHdr + n));
  if (!raw) std::abort();
  SigHeader* h = reinterpret_cast<SigHeader*>(raw);
  h->size = size;
  SIGNAL* s = reinterpret_cast<SIGNAL*>(raw + kHdr);
  std::memcpy(s, &no, sizeof no);
  return s;
}

void send(SIGNAL** sig, PROCESS to) {
  SIGNAL* s = *sig;
  *sig = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    self_locked();
    hdr(s)->sender = t_self;
    auto it = g_procs.find(to);
    if (it == g_procs.end() || it->second->stopped) {
      std::free(reinterpret_cast<unsigned char*>(s) - kHdr);  // to a dead process: dropped
      return;
    }
    it->second->queue.push_back(s);
  }
  g_cv.notify_all();
}

void free_buf(SIGNAL** sig) {
  if (*sig) std::free(reinterpret_cast<unsigned char*>(*sig) - kHdr);
  *sig = nullptr;
}

OSBUFSIZE sigsize(SIGNAL** sig) { return hdr(*sig)->size; }

void stop_current() {
  {
    std::lock_guard<std::mutex> lk(g_mu);
    self_locked().stopped = true;
  }
  throw ose_sim::ProcessKilled{};
}

void delay(uint32_t ms) { simbus::advance_ns(static_cast<uint64_t>(ms) * 1000000u); }
uint32_t clock_us() { return static_cast<uint32_t>(simbus::now_ns() / 1000u); }

void* heap_alloc(size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) ++g_heap_live;
  return p;
}
void heap_free(void* p) {
  if (!p) return;
  --g_heap_live;
  std::free(p);
}

void dbgwrite(const char* text, size_t len) {
  std::lock_guard<std::mutex> lk(g_dbg_mu);
  g_dbg.append(text, len);
  if (g_dbg.size() > (1u << 20)) g_dbg.erase(0, g_dbg.size() - (1u << 19));
  if (g_dbg_echo) std::fwrite(text, 1, len, stderr);
}

int dbgprintf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) dbgwrite(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
  return n;
}

}  // namespace ose

namespace ose_sim {

ose::PROCESS create_process(const std::string& name, std::function<void()> entry) {
  std::lock_guard<std::mutex> lk(g_mu);
  ose::PROCESS pid = g_next++;
  auto p = std::make_unique<Proc>();
  p->name = name;
  Proc* raw = p.get();
  g_procs[pid] = std::move(p);
  raw->thread = std::thread([pid, entry]() {
    t_self = pid;
    try {
      entry();
    } catch (const ProcessKilled&) {
    }
    std::lock_guard<std::mutex> lk2(g_mu);
    g_procs[pid]->stopped = true;
  });
  return pid;
}

void kill_process(ose::PROCESS pid) {
  std::thread t;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_procs.find(pid);
    if (it == g_procs.end()) return;
    it->second->kill = true;
    t = std::move(it->second->thread);
  }
  g_cv.notify_all();
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_procs.find(pid);
  for (SIGNAL* s : it->second->queue) std::free(reinterpret_cast<unsigned char*>(s) - kHdr);
  it->second->queue.clear();
  it->second->stopped = true;
}

ose::PROCESS current() {
  std::lock_guard<std::mutex> lk(g_mu);
  self_locked();
  return t_self;
}

bool process_stopped(ose::PROCESS pid) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_procs.find(pid);
  return it == g_procs.end() || it->second->stopped;
}

size_t queued(ose::PROCESS pid) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_procs.find(pid);
  return it == g_procs.end() ? 0 : it->second->queue.size();
}

SIGNAL* receive_w_tmo(uint32_t timeout_ms, const ose::SIGSELECT* sel) {
  std::unique_lock<std::mutex> lk(g_mu);
  Proc& p = self_locked();
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (SIGNAL* s = take(p, sel)) return s;
    if (g_cv.wait_until(lk, until) == std::cv_status::timeout) return take(p, sel);
  }
}

std::string debug_text() {
  std::lock_guard<std::mutex> lk(g_dbg_mu);
  return g_dbg;
}
void debug_clear() {
  std::lock_guard<std::mutex> lk(g_dbg_mu);
  g_dbg.clear();
}
void set_debug_echo(bool on) { g_dbg_echo = on; }
long heap_live_blocks() { return g_heap_live; }

}  // namespace ose_sim
