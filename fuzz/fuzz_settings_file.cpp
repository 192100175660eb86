// progsim --settings: the settings-file reader on arbitrary text. An
// InputError (with file and line) is the reader's answer, not a finding.
#include "fuzz_util.h"
#include "sim/sim_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::SimHost host;
  try {
    host.LoadSettingsFile(fuzzutil::InputFile(data, size));
  } catch (const sim::InputError&) {
  }
  return 0;
}
