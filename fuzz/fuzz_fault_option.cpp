// progsim --fault SPEC on arbitrary text.
#include <string>

#include "progsim/board_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::Board board;  // faults only add up
  try {
    progsim::ApplyFault(std::string(reinterpret_cast<const char*>(data), size), board);
  } catch (const progsim::OptionError&) {
  }
  return 0;
}
