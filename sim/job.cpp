#include "sim/job.h"

#include <cstdio>

#include "core/DeviceDefinition.h"
#include "platform/sim_bus.h"

namespace sim {

const char* StepName(Step s) {
  switch (s) {
    case Step::Initialize: return "Initialize";
    case Step::PowerUp: return "PowerUp";
    case Step::IDCheck: return "IDCheck";
    case Step::BlankCheck: return "BlankCheck";
    case Step::Erase: return "Erase";
    case Step::Program: return "Program";
    case Step::Verify: return "Verify";
    case Step::Read: return "Read";
    case Step::PowerDown: return "PowerDown";
  }
  return "?";
}

const char* OpName(AlgorithmTypes::DEV_OP_E op) {
  using namespace AlgorithmTypes;
  switch (op) {
    case ID_CHECK: return "ID check";
    case BLANK_CHECK: return "blank check";
    case ERASE: return "erase";
    case PROGRAM: return "program";
    case VERIFY: return "verify";
    case READ: return "read";
    case BBT_READ: return "bad-block table read";
    default: return "operation";
  }
}

const char* ResultName(int r) {
  switch (r) {
    case 0: return "done";
    case 1: return "stopped at the host's request";
    case 2: return "address set failed";
    case 3: return "blank check failed";
    case 6: return "program failed";
    case 10: return "erase failed";
    case 11: return "verify failed";
    case 12: return "read failed";
    default: return "failed";
  }
}

JobResult RunJob(Programmer& prog, const JobSpec& spec) {
  JobResult jr;
  SimHost& host = prog.Host();
  uint64_t t0 = simbus::now_ns();
  KVAlgorithm* alg = prog.Alg();
  AlgImagePaging* paging = prog.Paging();
  bool ok = alg != nullptr;
  std::string jobFailure = ok ? "" : "no algorithm object";

  uint32_t blocks = spec.windowBlocks;
  if (blocks == 0) blocks = static_cast<uint32_t>((host.Image().size() + kDevBlockBytes - 1) / kDevBlockBytes);
  ImagePageInfo window = host.Window(spec.windowStartBlock, blocks, kDevBlockBytes);
  window.paging_type = spec.pagingType;

  for (Step s : spec.steps) {
    if (!ok) break;
    StepResult sr;
    sr.step = s;
    int r = 0;
    if (spec.beforeStep) spec.beforeStep(s);
    uint64_t stepStart = simbus::now_ns();
    bool fine = host.Call([&] {
      switch (s) {
        case Step::Initialize: alg->Initialize(); break;
        case Step::PowerUp: r = alg->PowerUp(); break;
        case Step::IDCheck: r = alg->IDCheck() ? 0 : 1; break;
        case Step::BlankCheck: r = alg->BlankCheck(); break;
        case Step::Erase: r = alg->Erase(); break;
        case Step::Program: host.SetCurrentOp(3); r = paging->Program(window); break;
        case Step::Verify: host.SetCurrentOp(10); r = paging->Verify(window); break;
        case Step::Read: host.SetCurrentOp(13); r = paging->Read(window); break;
        case Step::PowerDown: alg->PowerDown(); break;
      }
    });
    sr.result = r;
    sr.simNs = simbus::now_ns() - stepStart;
    if (spec.afterStep) spec.afterStep(s);
    if (!fine) {
      sr.raised = true;
      sr.error = *host.LastError();
      jobFailure = std::string(StepName(s)) + ": " + sr.error.Describe();
      ok = false;
    } else if (r != 0) {
      jobFailure = std::string(StepName(s)) + ": " + ResultName(r);
      ok = false;
    }
    jr.steps.push_back(sr);
  }
  // The devices go off whatever happened, as the host does after a job.
  if (!ok && alg && !jr.steps.empty() && jr.steps.back().step != Step::PowerDown) {
    bool poweredUp = false;
    for (const auto& sr : jr.steps) poweredUp |= sr.step == Step::PowerUp;
    if (poweredUp) host.Call([&] { alg->PowerDown(); });
  }

  for (int socket = 1; socket <= SimHost::kSockets; ++socket) {
    SocketResult sock;
    sock.socket = socket;
    int dut = SimHost::kSockets - socket;
    for (const FailReport& f : host.FailReports()) {
      if (!(f.dutMask & (1u << dut))) continue;
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s failed at block %u page %u", OpName(f.op), f.address >> 12,
                    f.address & 0xFFF);
      sock.pass = false;
      sock.reason = buf;
      break;
    }
    if (sock.pass && !ok) {
      sock.pass = false;
      sock.reason = jobFailure;
    }
    jr.sockets.push_back(sock);
  }
  jr.pass = ok;
  for (const auto& s : jr.sockets) jr.pass = jr.pass && s.pass;
  jr.simTimeNs = simbus::now_ns() - t0;
  return jr;
}

}  // namespace sim
