// progsim --load: a device dump on arbitrary files, on a device small enough
// that a fuzzed file can have its size (the reader refuses any other).
#include "fuzz_util.h"
#include "sim/nand_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::NandGeometry g;
  g.blocks = 4;
  g.pagesPerBlock = 2;
  g.mainBytes = 16;
  g.spareBytes = 4;
  sim::NandDevice dev(g);
  std::string err;
  if (!dev.DumpLoad(fuzzutil::InputFile(data, size), &err)) return 0;
  for (uint32_t b : dev.FactoryBadBlocks())
    if (b >= g.blocks) __builtin_trap();
  return 0;
}
