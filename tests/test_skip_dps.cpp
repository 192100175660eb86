// "Skip with DPS": the last four image blocks on the four highest good
// blocks, their header pages rewritten for each socket's bad blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scheme_unit.h"
#include "skip_job_rig.h"

namespace {

using namespace skiprig;

constexpr uint32_t kDps = 0x54;

uint32_t EntryOffset(uint32_t k) { return k < 9 ? 104 + 48 * k : k < 15 ? 120 + 48 * k : 840; }

// The 24-bit code of 512 bytes from its definition: for index bit k of the
// 4096 data bits, the even parity Ek over bits whose index has bit k clear,
// Ok over those with it set; bits 16-23 E0 O0 .. E3 O3, bits 0-15 E4 O4 ..
// E11 O11; all inverted.
uint32_t Hamming(const uint8_t* d) {
  int e[12] = {}, o[12] = {};
  for (uint32_t g = 0; g < 4096; ++g) {
    int bit = d[g / 8] >> (g % 8) & 1;
    for (int k = 0; k < 12; ++k) (g >> k & 1 ? o[k] : e[k]) ^= bit;
  }
  uint32_t code = 0;
  for (int k = 0; k < 4; ++k) code |= uint32_t(e[k]) << (16 + 2 * k) | uint32_t(o[k]) << (17 + 2 * k);
  for (int k = 4; k < 12; ++k) code |= uint32_t(e[k]) << (2 * (k - 4)) | uint32_t(o[k]) << (2 * (k - 4) + 1);
  return ~code & 0xFFFFFF;
}

// The header as the socket should hold it: pointers through the socket's
// good blocks, entries 0 .. count - 1 (count: as many as ascend, 15 when all
// of 0-14 do), entry 15 backwards, the count of bad blocks, the codes.
std::vector<uint8_t> RewrittenHeader(std::vector<uint8_t> p, const std::vector<uint32_t>& bad) {
  auto fwd = [&](uint32_t v) {
    for (uint32_t b : bad) v += b <= v;  // ascending list: each one at or below shifts
    return v;
  };
  auto back = [&](uint32_t v) {
    for (auto it = bad.rbegin(); it != bad.rend(); ++it) v -= *it >= v;
    return v;
  };
  PutLe32(&p[52], fwd(Le32(&p[52])));
  PutLe32(&p[68], uint32_t(bad.size()));
  uint32_t count = 15;
  for (uint32_t j = 1; j < 15; ++j)
    if (Le32(&p[EntryOffset(j)]) <= Le32(&p[EntryOffset(j - 1)])) {
      count = j;
      break;
    }
  for (uint32_t k = 0; k < count; ++k) PutLe32(&p[EntryOffset(k)], fwd(Le32(&p[EntryOffset(k)])));
  PutLe32(&p[840], back(Le32(&p[840])));
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t code = Hamming(&p[528 * c]);
    p[528 * c + 518] = uint8_t(code);
    p[528 * c + 519] = uint8_t(code >> 8);
    p[528 * c + 520] = uint8_t(code >> 16);
  }
  return p;
}

// An image header page: a pointer, a count, a table of entries.
void PutHeader(uint8_t* p, uint32_t pointer, const std::vector<uint32_t>& entries, uint32_t entry15) {
  PutLe32(p + 52, pointer);
  PutLe32(p + 68, 0x77);
  for (size_t k = 0; k < entries.size(); ++k) PutLe32(p + EntryOffset(uint32_t(k)), entries[k]);
  PutLe32(p + 840, entry15);
}

class Dps : public SchemeTest {
 protected:
  std::vector<uint8_t> HeaderOf(BadBlockMgr* m, uint32_t block, int dut) {
    auto d = PageData(m, block, 0, nullptr, block);
    return std::vector<uint8_t>(d[dut], d[dut] + kPage);
  }
};

TEST(DpsCode, HammingOfOneBitAndOfBlankData) {
  std::vector<uint8_t> d(512, 0);
  EXPECT_EQ(Hamming(d.data()), 0xFFFFFFu);
  d[0] = 1;  // every even parity 1, every odd 0, before inversion
  EXPECT_EQ(Hamming(d.data()), 0xAAAAAAu);
  std::fill(d.begin(), d.end(), 0xFF);
  EXPECT_EQ(Hamming(d.data()), 0xFFFFFFu);
}

TEST_F(Dps, TopBlocksPointersAndCodes) {
  Job job;
  job.imgBlocks = 1004;
  BadBlockMgr* m = Build(kDps, job);
  EXPECT_EQ(m->NumBlocksReadGet(), 1000u);
  ASSERT_EQ(PowerUp(m, {{}, {3, 1022}, {}, {}}, 1024), 0);
  uint32_t phys[4];
  const uint32_t want[] = {1019, 1020, 1021, 1023};
  for (uint32_t l = 1000; l < 1004; ++l) {
    m->BlockNumTranslate(l, phys);
    EXPECT_EQ(phys[1], want[l - 1000]);
    EXPECT_EQ(phys[0], l + 20);
  }
  host_.image.assign(size_t(kPage) * 64, 0x5A);  // block 1001
  uint8_t* page = &host_.image[0];
  PutHeader(page, 10, {5, 9, 2, 40}, 1023);
  auto h = HeaderOf(m, 1001, 1);
  EXPECT_EQ(Le32(&h[52]), 11u);
  EXPECT_EQ(Le32(&h[68]), 2u);
  EXPECT_EQ(Le32(&h[EntryOffset(0)]), 6u);  // entries 0 and 1 ascend, the rest stay
  EXPECT_EQ(Le32(&h[EntryOffset(1)]), 10u);
  EXPECT_EQ(Le32(&h[EntryOffset(2)]), 2u);
  EXPECT_EQ(Le32(&h[EntryOffset(3)]), 40u);
  EXPECT_EQ(Le32(&h[840]), 1023u);
  EXPECT_EQ(h, RewrittenHeader(std::vector<uint8_t>(page, page + kPage), {3, 1022}));
  // Other pages of the block and the socket without bad blocks.
  const uint8_t* other = PageData(m, 1001, 1, nullptr, 1001)[1];
  EXPECT_EQ(std::vector<uint8_t>(other, other + 4), std::vector<uint8_t>(4, 0x5A));
  EXPECT_EQ(HeaderOf(m, 1001, 0), RewrittenHeader(std::vector<uint8_t>(page, page + kPage), {}));
  m->DeleteObj();
}

// Entries 0-14 ascending throughout: all fifteen are pointers.
TEST_F(Dps, AnAscendingTableIsTranslatedToItsLastEntry) {
  Job job;
  job.imgBlocks = 1004;
  BadBlockMgr* m = Build(kDps, job);
  ASSERT_EQ(PowerUp(m, {{}, {3}, {}, {}}, 1024), 0);
  host_.image.assign(size_t(kPage) * 64, 0x00);  // block 1000
  std::vector<uint32_t> entries;
  for (uint32_t k = 0; k < 15; ++k) entries.push_back(10 * k);
  PutHeader(&host_.image[0], 0, entries, 900);
  auto h = HeaderOf(m, 1000, 1);
  EXPECT_EQ(Le32(&h[EntryOffset(14)]), 141u);
  EXPECT_EQ(Le32(&h[EntryOffset(0)]), 0u);
  EXPECT_EQ(Le32(&h[840]), 900u);  // no bad block at or above it
  m->DeleteObj();
}

TEST_F(Dps, RefusesWhatItCannotServe) {
  Job wide;
  wide.width = 16;
  wide.pageSize = 1024;
  wide.spareSize = 32;
  HostError e = Raised([&] { Build(kDps, wide); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "device data width specified niether 16 nor 8!?");
  Job tiny;
  tiny.imgBlocks = 3;
  EXPECT_EQ(Raised([&] { Build(kDps, tiny); }).code, 553u);
  // The mark array: first and 54th spare byte, both needed.
  BadBlockMgr* m = Build(kDps, Job{});
  ASSERT_EQ(m->HasSpecialBBmark(), 1);
  const uint16_t* a = m->GetSpecialBBmark();
  for (int i = 0; i < 55; ++i) EXPECT_EQ(a[i], i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0) << i;
  m->DeleteObj();
}

// The scheme's mark: spare bytes 0 and 53 of pages 0 and 1 both 0x00.
void DpsMark(sim::NandDevice& dev, uint32_t block, uint8_t value) {
  std::vector<uint8_t> page(kPage);
  for (uint32_t p = 0; p < 2; ++p) {
    dev.PageGet(block, p, page.data());
    page[kDevMainBytes + 53] = value;
    dev.PageSet(block, p, page.data());
  }
}

TEST(DpsJob, HeadersOnTheTopGoodBlocksOfEverySocket) {
  const std::vector<std::vector<uint32_t>> bad = {{}, {3, 1022}, {1023, 1020, 6}, {500}};
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(kDps));
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : bad[s - 1]) {
      rig.FactoryBad(s, {b});
      DpsMark(rig.Socket(s), b, 0x00);
    }
  const uint32_t n = 1024 - kMaxBad;  // the image fills the device
  const auto head = MakeImage(3, 4);
  auto tail = MakeImage(4, 5);
  for (uint32_t k = 0; k < 4; ++k)
    PutHeader(&tail[size_t(k) * kBlock], 2 + k, {1, 4, 8 + k, 700, 3}, 1023 - k);
  rig.Image(head);
  sim::JobResult jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase,
                                      sim::Step::Program, sim::Step::Verify},
                                0, 3);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  rig.Image(tail);
  jr = RunWindow(rig, {sim::Step::Program, sim::Step::Verify}, n - 4, 4);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  // The second mark byte back to erased, so the devices compare with the
  // expectation's one-byte marks.
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : bad[s - 1]) DpsMark(rig.Socket(s), b, 0xFF);
  PageStore store;
  // The blocks this test wrote, the DPS blocks as blocks 3-6.
  std::vector<uint8_t> both = head;
  both.insert(both.end(), tail.begin(), tail.end());
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << "socket " << s);
    std::vector<uint32_t> sorted = bad[s - 1];
    std::sort(sorted.begin(), sorted.end());
    std::set<uint32_t> b(sorted.begin(), sorted.end());
    Expectation e;
    e.image = &both;
    e.bad = b;
    e.placement = GoodBlocksFrom(b, 0, 0, 3);
    std::vector<uint32_t> top;
    for (uint32_t p = 1023; top.size() < 4; --p)
      if (!b.count(p)) top.push_back(p);
    for (uint32_t k = 0; k < 4; ++k) {
      e.placement[top[3 - k]] = 3 + k;  // the lowest of the four takes the first DPS block
      std::vector<uint8_t> h(&tail[size_t(k) * kBlock], &tail[size_t(k) * kBlock] + kPage);
      e.pages[{3 + k, 0}] = store.Add(RewrittenHeader(h, sorted));
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
}

}  // namespace
