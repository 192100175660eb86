// progsim --image: the data-file loader on arbitrary files.
#include "fuzz_util.h"
#include "progsim/board_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const std::vector<uint8_t> image = progsim::LoadImage(fuzzutil::InputFile(data, size));
    if (image.size() > size) __builtin_trap();  // more than the file holds
    if (image.empty() || image.size() % 2112) __builtin_trap();  // not whole pages
  } catch (const progsim::OptionError&) {
  }
  return 0;
}
