// The GBBM 2.2 schemes' intake of settings the job hands over as data: the
// "EPIAInf1"/"EPIAInf2" byte strings of any length (or absent), the
// "NumOfPartEntry" count and the partition lists, complete, probed or cut
// short, with their Start and Length values in blocks or bytes. Every control
// page of the LPCB and UPCB#1 is then built and read whole, so a copy past a
// host buffer or a record past the page shows up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "scheme_fuzz.h"

namespace {
const schemefuzz::Geometry kGeo{96, 96, 4, 2048, 64, 20, 8};
const uint32_t kSchemes[4] = {0x5F, 0x70, 0x4D, 0xAC};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  const uint32_t id = kSchemes[in.ConsumeIntegralInRange<uint32_t>(0, 3)];
  host.settings = {{"Bad block handling type", id},   {"Unlocked area: Start block", 30},
                   {"RBA area: Start block", 68},     {"RBA area: Number of blocks", 28},
                   {"UBA area: Start block", 2},      {"BootCode SizeBlock", 4},
                   {"EPIAID", in.ConsumeIntegral<uint32_t>()}, {"EPIASize", in.ConsumeIntegral<uint32_t>()},
                   {"Partition Table Format start size", in.ConsumeIntegralInRange<uint32_t>(0, 1)}};
  if (in.ConsumeBool()) host.settings["NumOfPartEntry"] = in.ConsumeIntegralInRange<uint32_t>(0, 40);
  static const char* const kField[4] = {"ID", "Attribute", "Start", "Length"};
  const uint32_t fields = in.ConsumeIntegralInRange<uint32_t>(0, 4 * 33);
  for (uint32_t f = 0; f < fields; ++f)
    host.settings["Partition " + std::to_string(f / 4 + 1) + " " + kField[f % 4]] = in.ConsumeIntegral<uint32_t>();
  for (const char* name : {"EPIAInf1", "EPIAInf2"})
    if (in.ConsumeBool()) host.dataSettings[name] = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 600));
  std::vector<uint8_t> image(kGeo.PageBytes(), 0xA5);
  ImagePageInfo info{};
  info.beg_data_p = image.data();
  info.end_data_p = image.data() + image.size() - 1;
  bool ready = false;
  BadBlockMgr* m = schemefuzz::Bring(host, kGeo, ready);
  if (!m) return 0;
  if (ready) {
    const uint32_t first = m->NumBlocksProgGet() - 6;
    for (uint32_t k : {2u, 3u, 4u})
      for (uint32_t page = 0; page < 2; ++page) schemefuzz::Fetch(m, kGeo, first + k, page, info);
  }
  m->DeleteObj();
  return 0;
}
