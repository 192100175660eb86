// progsim --settings: the settings-file reader on arbitrary text. An
// InputError (with file and line) is the reader's answer, not a finding.
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "sim/sim_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sim::SimHost host;  // one: a host is costly to build
  try {
    host.LoadSettingsFile(fuzzutil::InputFile(data, size));
  } catch (const sim::InputError&) {
  }
  std::vector<std::string> names;
  for (const auto& s : host.Settings()) names.push_back(s.first);
  for (const std::string& n : names) host.EraseSetting(n);
  return 0;
}
