// Any registered scheme, chosen by the input's first bytes, on the test host
// with fuzzed job settings, a fuzzed image of a few blocks and fuzzed bad
// blocks: the power-up notifications, then every block's translation and
// every page's data, as StdNand asks for them; then the same again, as a
// second job on the same scheme object.
//
// A host error (ErrorRaise unwinding as HostError) is the scheme's answer,
// not a finding. Findings: a sanitizer report, a hang (libFuzzer -timeout),
// a block outside the device, a page longer than the device's, or any other
// exception.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"

namespace {

constexpr uint32_t kMaxImageBlocks = 4;

// Names the schemes may read: the literal names of the module's sources,
// and those the registered schemes ask for when built on the defaults.
std::vector<std::string> g_names = {
#include "setting_names.inc"
};

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  __builtin_trap();
}

// As StdNand builds it: the image area is the whole device, whatever the
// job's image holds.
void Build(FakeHost& host, uint32_t badMax, BadBlockMgr*& m) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = kDevBlocks;
  p.pages_per_blk = kDevPagesPerBlock;
  p.blk_bad_max = badMax;
  p.page_size = kDevMainBytes;
  p.spare_size = kDevSpareBytes;
  p.flashapi_p = &host;
  p.dev_width = 8;
  m = BadBlockMgr::Construct(&p, nullptr);
  if (m) {
    m->GetBadBlockMarkOffset();
    m->Initialize();
    m->NewImageDataNotify();
  }
}

// Reads every byte of a buffer the scheme handed out, so that the sanitizer
// sees one that is too short.
uint32_t Touch(const uint8_t* p, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

void Exercise(BadBlockMgr& m, FakeHost& host, uint32_t imgBlocks, const std::vector<uint8_t>& table) {
  // Blocks to mark bad, asked before the scan as StdNand does.
  int counts[4] = {};
  uint32_t* lists[4] = {};
  std::vector<uint8_t> markPage(kDevPageBytes, 0xFF);
  int markPages = 0;
  if (m.GetBlocksToMarkBad(counts, lists, markPage.data(), &markPages) != 2) {
    for (int k = 0; k < 4; ++k) {
      if (counts[k] < 0 || counts[k] > static_cast<int>(kDevBlocks)) Finding("a mark list of impossible length");
      for (int i = 0; i < counts[k]; ++i)
        if (lists[k][i] >= kDevBlocks) Finding("a block to mark bad outside the device");
    }
    m.CleanUpGetBlocksToMarkBad(counts, lists);
  }
  m.NewDevicesNotify();
  for (uint32_t b = 0; b < kDevBlocks; ++b)
    if (table[b]) m.ReportBadBlock(table[b], b);
  std::vector<uint8_t> scan(table);
  m.ReportBackBadBlock(scan.data());
  m.PostBadBlockInfo();
  m.BadBlocksReadNotify();

  const uint32_t prog = std::min(m.NumBlocksProgGet(), kDevBlocks);
  const uint32_t read = std::min(m.NumBlocksReadGet(), kDevBlocks);
  for (uint32_t l = 0; l < std::max(prog, read); ++l) {
    uint32_t phys[4] = {};
    m.BlockNumTranslate(l, phys);
    for (uint32_t b : phys)
      if (b >= kDevBlocks) Finding("a logical block placed outside the device");
  }
  for (int i = 0, n = m.GetNumBlocksPreProg(); i < n && i < static_cast<int>(kDevBlocks); ++i) {
    uint32_t phys[4] = {};
    m.GetPreProgBlock(static_cast<uint32_t>(i), phys);
    for (uint32_t b : phys)
      if (b >= kDevBlocks) Finding("a pre-programmed block outside the device");
  }

  ImagePageInfo window{};
  window.beg_data_p = host.image.data();
  window.end_data_p = host.image.data() + host.image.size() - 1;
  window.num_sectors = imgBlocks;
  window.file_pos_hi = window.file_pos_lo = 0xFFFFFFFFu;
  volatile uint32_t sink = 0;
  for (uint32_t l = 0; l < std::min(prog, imgBlocks); ++l)
    for (uint32_t p = 0; p < kDevPagesPerBlock; ++p) {
      const uint32_t words = m.NumWordsProgPerPageGet(l, p);
      if (words > kDevPageBytes) Finding("a page longer than the device's");
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
      uint8_t* data[4] = {};
      m.PageDataGet(l, p, mode, data, window);
      for (int d = 0; d < (mode == BadBlockMgr::DATA_MODE_PER_DUT ? 4 : 1); ++d)
        if (data[d]) sink = sink + Touch(data[d], words);
    }
  for (uint32_t l = 0; l < std::min(read, imgBlocks); ++l)
    for (uint32_t p = 0; p < kDevPagesPerBlock; ++p) {
      const uint32_t words = m.NumWordsReadPerPageGet(l, p);
      if (words > kDevPageBytes) Finding("a read page longer than the device's");
      uint8_t* data = nullptr;
      m.PageDataGetRead(l, p, data, window);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The names each scheme reads when built on the defaults.
  std::set<std::string> names(g_names.begin(), g_names.end());
  for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
    uint32_t id = 0;
    if (!BadBlockMgr::BBSchemeGetID(BadBlockMgr::BBSchemeAt(i), &id)) continue;
    FakeHost host;
    FakeHostScope scope(host);
    host.settings["Bad block handling type"] = id;
    host.image.assign(kDevBlockBytes, 0xFF);
    BadBlockMgr* m = nullptr;
    try {
      Build(host, 20, m);
    } catch (const HostError&) {
    }
    if (m) m->DeleteObj();
    names.insert(host.settingReads.begin(), host.settingReads.end());
  }
  g_names.assign(names.begin(), names.end());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int count = BadBlockMgr::BBSchemeCount();
  if (count == 0) return 0;
  uint32_t id = 0;
  BadBlockMgr::BBSchemeGetID(BadBlockMgr::BBSchemeAt(in.ConsumeIntegral<uint16_t>() % count), &id);

  FakeHost host;
  FakeHostScope scope(host);
  for (int n = in.ConsumeIntegralInRange(0, 16); n > 0; --n) {
    const std::string& name = g_names[in.ConsumeIntegral<uint16_t>() % g_names.size()];
    host.settings[name] = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 2 * kDevBlocks)
                                           : in.ConsumeIntegral<uint32_t>();
  }
  host.settings["Bad block handling type"] = id;
  const uint32_t badMax = in.ConsumeIntegralInRange<uint32_t>(0, 64);

  std::vector<uint8_t> table(kDevBlocks, 0);
  for (int n = in.ConsumeIntegralInRange(0, 40); n > 0; --n)
    table[in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks - 1)] |= in.ConsumeIntegralInRange<uint8_t>(1, 15);

  // The rest is the image: erased pages with pieces of data, each placed at
  // a page and an offset in it, so that any page can carry a table or header.
  const uint32_t imgBlocks = in.ConsumeIntegralInRange<uint32_t>(1, kMaxImageBlocks);
  host.image.assign(static_cast<size_t>(imgBlocks) * kDevBlockBytes, 0xFF);
  while (in.remaining_bytes() > 0) {
    const size_t page = in.ConsumeIntegralInRange<size_t>(0, imgBlocks * kDevPagesPerBlock - 1);
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, kDevPageBytes - 1);
    const std::vector<uint8_t> piece = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, kDevPageBytes - at));
    if (!piece.empty()) std::memcpy(host.image.data() + page * kDevPageBytes + at, piece.data(), piece.size());
  }

  BadBlockMgr* m = nullptr;
  try {
    Build(host, badMax, m);
    // Twice, as two jobs on one module object: what the first left must
    // not trouble the second.
    for (int job = 0; job < 2 && m; ++job) Exercise(*m, host, imgBlocks, table);
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
