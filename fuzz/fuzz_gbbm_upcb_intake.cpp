// "Samsung GBBM2_UPCB"'s image-page intake from arbitrary image bytes and
// window placements: PageDataGetExtra for any block and page, the control
// pages that take image pages (the LPCB's from the image's last block), and
// the read targets. Every page handed out is read whole, so a pointer outside
// the window's buffer or the scheme's own page shows up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.h"
#include "scheme_fuzz.h"

namespace {

constexpr uint32_t kBlocks = 96, kPages = 64, kMain = 2048, kSpare = 64, kPageBytes = kMain + kSpare;
const schemefuzz::Geometry kGeo{kBlocks, kBlocks, kPages, kMain, kSpare, 20, 8};

void Touch(const uint8_t* p) { fuzzutil::Touch(p, kPageBytes); }
using schemefuzz::Guarded;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings = {{"Bad block handling type", 0x1C},     {"Unlocked area: Start block", 30},
                   {"RBA area: Start block", 72},        {"RBA area: Number of blocks", 24},
                   {"UBA area: Start block", 2},          {"OS: Start block", 0},
                   {"OS: Number of blocks", 0},
                   {"LPCB location in image file", in.ConsumeIntegralInRange<uint32_t>(0, 3)}};
  const uint32_t windowFrom = in.ConsumeIntegral<uint32_t>();
  const uint32_t windowLen = in.ConsumeIntegralInRange<uint32_t>(1, 3 * kPageBytes);
  const uint32_t begAddr = in.ConsumeIntegral<uint32_t>();
  const uint32_t block = in.ConsumeIntegral<uint32_t>();
  const uint32_t page = in.ConsumeIntegralInRange<uint32_t>(0, 70);
  host.image = in.ConsumeRemainingBytes<uint8_t>();

  // The window: a buffer of its own over part of the image bytes (or fresh
  // bytes), at an arbitrary image address.
  std::vector<uint8_t> window(windowLen, 0x5A);
  if (!host.image.empty()) {
    const size_t from = windowFrom % host.image.size();
    std::memcpy(window.data(), host.image.data() + from, std::min<size_t>(windowLen, host.image.size() - from));
  }
  ImagePageInfo info{};
  info.beg_data_p = window.data();
  info.end_data_p = window.data() + window.size() - 1;
  info.beg_addr = begAddr;

  bool ready = false;
  BadBlockMgr* m = schemefuzz::Bring(host, kGeo, ready);
  if (!m) return 0;
  auto* upcb = static_cast<BBMgr_GBBM2_UPCB*>(m);
  if (ready) {
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* out[4];
    Guarded([&] {
      upcb->PageDataGetExtra(block, page, mode, out, info);
      Touch(out[0]);
    });
    const uint32_t user = upcb->UserBlocks();
    for (uint32_t l : {block % (user + 3), user, user + 1, user + 2}) {
      schemefuzz::Fetch(m, kGeo, l, page, info);
      Guarded([&] {
        uint8_t* target = nullptr;
        m->PageDataGetRead(l, page, target, info);
        if (target) Touch(target);
      });
    }
  }
  m->DeleteObj();
  return 0;
}
