/*
 * Serves streamed jobs by joining the simulated host to the board: the module's stream commands
 * move the board's stream position, and the board pulls image bytes through Fetch. Both links are
 * callbacks that capture this object; the destructor clears them, so the host and the board must
 * outlive it. Ctl logs each command with its position and answer, which Count searches.
 */
#include "sim/stream_host.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
// The high word comes first: {1, 0x10} is position 0x100000010.
uint64_t Join(const uint32_t pos[2]) { return static_cast<uint64_t>(pos[0]) << 32 | pos[1]; }
void Split(uint64_t v, uint32_t pos[2]) {
  pos[0] = static_cast<uint32_t>(v >> 32);
  pos[1] = static_cast<uint32_t>(v);
}
}  // namespace

StreamHost::StreamHost(SimHost& host, Board& board) : host_(host), board_(board) {
  host_.streamCtl = [this](int cmd, int state[2], uint32_t pos[2], uint32_t aux[2]) {
    return Ctl(cmd, state, pos, aux);
  };
  board_.StreamSourceSet([this](uint64_t pos, uint8_t* dst, uint32_t n) { return Fetch(pos, dst, n); });
}

StreamHost::~StreamHost() {
  host_.streamCtl = nullptr;
  board_.StreamSourceSet(nullptr);
}

int StreamHost::Count(int cmd) const {
  return static_cast<int>(
      std::count_if(commands_.begin(), commands_.end(), [cmd](const Command& c) { return c.cmd == cmd; }));
}

uint32_t StreamHost::Fetch(uint64_t pos, uint8_t* dst, uint32_t n) const {
  const std::vector<uint8_t>& file = host_.Image();
  // endAt_ can end the stream before the image does; a read over the end is shortened, and one at
  // or past it gives 0.
  const uint64_t end = std::min<uint64_t>(file.size(), endAt_);
  if (pos >= end) return 0;
  const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, end - pos));
  std::memcpy(dst, file.data() + pos, got);
  return got;
}

int StreamHost::Ctl(int cmd, int state[2], uint32_t pos[2], uint32_t aux[2]) {
  (void)aux;
  switch (cmd) {
    case STREAM_QUERY: {
      // Only a freshly positioned stream stands anywhere a window can start.
      const uint64_t at = board_.StreamPosition();
      // Fresh means the engine stands exactly one prefetch past the stream's start; otherwise the
      // answer is all ones.
      const bool fresh = at != ~0ull && board_.Engine().StreamNext() == at + FpgaEngine::kPrefetchBytes;
      const uint64_t answer = fresh ? at : ~0ull;
      if (state) {
        state[0] = state_[0];
        state[1] = state_[1];
      }
      if (pos) Split(answer, pos);
      commands_.push_back({cmd, answer, 1});
      return 1;
    }
    case STREAM_SEEK: {
      const uint64_t to = pos ? Join(pos) : 0;
      const int answer = refuseSeeks_ ? 0 : 1;
      // A refused seek leaves the stream where it was but is still logged, with answer 0.
      if (answer) board_.StreamSeek(to);
      commands_.push_back({cmd, to, answer});
      return answer;
    }
    case STREAM_END: {
      const uint64_t to = pos ? Join(pos) : 0;
      // Moves one prefetch beyond the given position, while the log keeps the position as given.
      board_.StreamSeek(to + FpgaEngine::kPrefetchBytes);
      commands_.push_back({cmd, to, 1});
      return 1;
    }
    default:
      commands_.push_back({cmd, 0, 0});
      return 0;
  }
}

}  // namespace sim
