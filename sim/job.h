// A whole job on the simulated programmer, as the host firmware runs one:
// Initialize, then each operation in turn, with per-socket results.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/programmer.h"

namespace sim {

enum class Step { Initialize, PowerUp, IDCheck, BlankCheck, Erase, Program, Verify, Read, PowerDown };
const char* StepName(Step s);

struct JobSpec {
  std::vector<Step> steps{Step::Initialize, Step::PowerUp, Step::Erase, Step::Program, Step::Verify,
                          Step::PowerDown};
  uint32_t windowStartBlock = 0;
  uint32_t windowBlocks = 0;  // 0: as many blocks as the image fills
  uint32_t pagingType = 0;    // 4: the host may stream the window
  // Called around every step (benchmarks read device counters there).
  std::function<void(Step)> beforeStep;
  std::function<void(Step)> afterStep;
};

struct StepResult {
  Step step;
  int result = 0;     // the operation's result code
  bool raised = false;
  RaisedError error;  // when raised
  uint64_t simNs = 0;  // simulated time the step took
};

struct SocketResult {
  int socket = 0;  // as users number them
  bool pass = true;
  std::string reason;
};

struct JobResult {
  std::vector<StepResult> steps;
  std::vector<SocketResult> sockets;
  bool pass = false;
  uint64_t simTimeNs = 0;
};

const char* OpName(AlgorithmTypes::DEV_OP_E op);
const char* ResultName(int result);

// Runs the job; stops at the first raised error or failed operation.
JobResult RunJob(Programmer& prog, const JobSpec& spec);

}  // namespace sim
