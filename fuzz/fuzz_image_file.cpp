// progsim --image: the data-file loader on arbitrary files. Its refusal
// (OptionError) is its answer, not a finding.
#include "fuzz_util.h"
#include "progsim/board_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const std::vector<uint8_t> image = progsim::LoadImage(fuzzutil::InputFile(data, size));
    if (image.size() > size) __builtin_trap();  // more than the file holds
  } catch (const progsim::OptionError&) {
  }
  return 0;
}
