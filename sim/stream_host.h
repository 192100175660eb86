// The host's side of the Zephyr-Feed stream: serves the job's data file (the
// simulated host's image, file position p = image byte p) to the board's
// stream engine and answers the module's ImageStreamCtl commands.
//
//   query (1): state {0, 1} and where the stream stands: the position of the
//              last seek while the engine has loaded nothing since, else all
//              ones (mid-way, so the next window seeks);
//   seek  (3): positions the stream (the engine prefetches 8 KB), answers 1;
//              answers 0 when seeks are refused;
//   end   (2): the module took `pos` plus the 8 KB prefetch: the stream is
//              positioned there, so that the window that follows needs no seek.
//
// Typical use, with the board attached to a Programmer:
//   sim::StreamHost stream(prog.Host(), board);
//   stream.EndAfter(5 * kDevBlockBytes);   // the data file ends early
// The StreamHost must outlive the jobs it serves; its destructor unhooks it.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/board.h"
#include "sim/sim_host.h"

namespace sim {

class StreamHost {
 public:
  static constexpr uint64_t kNoEnd = ~0ull;

  StreamHost(SimHost& host, Board& board);
  ~StreamHost();
  StreamHost(const StreamHost&) = delete;
  StreamHost& operator=(const StreamHost&) = delete;

  // The host refuses every seek (the module raises 689).
  void RefuseSeeks(bool on) { refuseSeeks_ = on; }
  // The data file ends at this byte: the stream delivers nothing from there on.
  void EndAfter(uint64_t bytes) { endAt_ = bytes; }
  // The state pair a query answers (the module accepts only {0, 1}).
  void StateSet(int s0, int s1) {
    state_[0] = s0;
    state_[1] = s1;
  }

  struct Command {
    int cmd;
    uint64_t pos;  // as sent (query: as answered)
    int answer;
  };
  const std::vector<Command>& Commands() const { return commands_; }
  int Count(int cmd) const;
  void ClearRecords() { commands_.clear(); }

 private:
  int Ctl(int cmd, int state[2], uint32_t pos[2], uint32_t aux[2]);
  uint32_t Fetch(uint64_t pos, uint8_t* dst, uint32_t n) const;

  SimHost& host_;
  Board& board_;
  bool refuseSeeks_ = false;
  uint64_t endAt_ = kNoEnd;
  int state_[2] = {0, 1};
  std::vector<Command> commands_;
};

}  // namespace sim
