// progsim --bad-blocks S:B[,B...] on arbitrary text.
#include <string>

#include "progsim/board_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The board outlives the call, so what one input changes is still there for the next.
  static sim::Board board;
  try {
    progsim::ApplyBadBlocks(std::string(reinterpret_cast<const char*>(data), size), board);
  } catch (const progsim::OptionError&) {
  }
  // Also runs after a refused option, so a throw must leave no out-of-range block behind.
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : board.Socket(s).FactoryBadBlocks())
      if (b >= board.Socket(s).Geometry().blocks) __builtin_trap();
  return 0;
}
