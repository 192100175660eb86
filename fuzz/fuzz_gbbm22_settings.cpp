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

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"

namespace {

constexpr uint32_t kBlocks = 96, kPages = 4, kMain = 2048, kSpare = 64, kPageBytes = kMain + kSpare;
const uint32_t kSchemes[4] = {0x5F, 0x70, 0x4D, 0xAC};

void Touch(const uint8_t* p) { fuzzutil::Touch(p, kPageBytes); }

template <class F>
void Guarded(F&& f) {
  fuzzutil::Guarded(f, static_cast<HostError*>(nullptr));
}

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
  std::vector<uint8_t> image(kPageBytes, 0xA5);
  ImagePageInfo info{};
  info.beg_data_p = image.data();
  info.end_data_p = image.data() + image.size() - 1;

  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = p.img_blocks = kBlocks;
  p.pages_per_blk = kPages;
  p.blk_bad_max = 20;
  p.page_size = kMain;
  p.spare_size = kSpare;
  p.flashapi_p = &host;
  p.dev_width = 8;
  BadBlockMgr* m = nullptr;
  Guarded([&] { m = BadBlockMgr::Construct(&p, nullptr); });
  if (!m) return 0;
  bool ready = false;
  Guarded([&] {
    m->Initialize();
    m->NewDevicesNotify();
    ready = m->BadBlocksReadNotify() == 0;
  });
  if (ready) {
    const uint32_t first = m->NumBlocksProgGet() - 6;
    for (uint32_t k : {2u, 3u, 4u})
      for (uint32_t page = 0; page < 2; ++page)
        Guarded([&] {
          BadBlockMgr::DATA_MODE_E mode;
          uint8_t* out[4];
          m->PageDataGet(first + k, page, mode, out, info);
          for (int d = 0; d < 4; ++d)
            if (out[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : d]) Touch(out[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : d]);
        });
  }
  m->DeleteObj();
  return 0;
}
