// Target backend of the OSE layer: the kernel's calls, left for the
// platform's loader to resolve when the module is loaded.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "platform/ose.h"

extern "C" {
// The __asm__ labels give the symbols the linker asks for, so the k_ names exist in the source
// alone: a call to k_receive becomes a reference to "receive". Changing a quoted name changes what
// the loader has to resolve.
SIGNAL* k_receive(const ose::SIGSELECT* sel) __asm__("receive");
ose::PROCESS k_sender(SIGNAL** sig) __asm__("sender");
SIGNAL* k_alloc(ose::OSBUFSIZE size, ose::SIGSELECT signo) __asm__("alloc");
void k_send(SIGNAL** sig, ose::PROCESS to) __asm__("send");
void k_free_buf(SIGNAL** sig) __asm__("free_buf");
ose::OSBUFSIZE k_sigsize(SIGNAL** sig) __asm__("sigsize");
ose::PROCESS k_current_process() __asm__("current_process");
void k_stop(ose::PROCESS pid) __asm__("stop");
void k_delay(uint32_t ms) __asm__("delay");
uint32_t k_clock_us() __asm__("get_systime_us");
void* k_heap_alloc(size_t bytes) __asm__("heap_alloc_shared");
void k_heap_free(void* p) __asm__("heap_free_shared");
void k_dbgwrite(const char* text, size_t len) __asm__("dbgwrite");
}

namespace ose {
SIGNAL* receive(const SIGSELECT* sel) { return k_receive(sel); }
PROCESS sender(SIGNAL** sig) { return k_sender(sig); }
SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo) { return k_alloc(size, signo); }
// The address of the caller's pointer is handed on, not a copy of the pointer, so the kernel can
// update the caller's own variable.
void send(SIGNAL** sig, PROCESS to) { k_send(sig, to); }
void free_buf(SIGNAL** sig) { k_free_buf(sig); }
OSBUFSIZE sigsize(SIGNAL** sig) { return k_sigsize(sig); }
void stop_current() { k_stop(k_current_process()); }
void delay(uint32_t ms) { k_delay(ms); }
uint32_t clock_us() { return k_clock_us(); }
void* heap_alloc(size_t bytes) { return k_heap_alloc(bytes); }
void heap_free(void* p) { k_heap_free(p); }
void dbgwrite(const char* text, size_t len) { k_dbgwrite(text, len); }
// Returns what vsnprintf returned, the length of the whole text, even where less was written. A
// negative result, a formatting error, writes nothing.
int dbgprintf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // Text that does not fit is cut at 511 bytes, the last buffer byte being the terminator: a
  // 600-character message sends 511 bytes and returns 600.
  if (n > 0) k_dbgwrite(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
  return n;
}
}  // namespace ose
