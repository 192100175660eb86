// Image data the program walk gives no socket: blocks at or beyond the
// scheme's block count, or switched out of the program selection by the
// scheme. Such data is never dropped without a word: where the scheme's own
// rule leaves a region out, the event log names the region's first and last
// block with data and the rule; anywhere else the job fails before the
// window is programmed.
#include <cstdio>
#include <cstring>

#include "core/LM_Phapi.h"
#include "stdnand/StdNand.h"

namespace {
const char kSrc[] = "stdnand.cpp";
}  // namespace

// Taken before the scheme is built: what the host selected is the job's
// choice, what the scheme switches off afterwards is the scheme's.
void StdNand::HostSelectionKeep() {
  m_HostSelection.assign(m_ImgBlocks, 0);
  for (uint32_t b = 0; b < m_ImgBlocks; ++b)
    m_HostSelection[b] = Host()->BlockEnableGet(1, b + static_cast<uint32_t>(m_BlockOffset)) ? 1 : 0;
  m_UnplacedRun = UnplacedRun{};
  for (SocketDropRun& run : m_SocketDrop) run = SocketDropRun{};
}

bool StdNand::HostSelected(uint32_t block) const {
  return block >= m_HostSelection.size() || m_HostSelection[block] != 0;
}

// Pre-programmed blocks are written before the walk, which then skips them.
bool StdNand::PreProgBlock(uint32_t block) {
  for (uint32_t j = 0; j < PreProgCount(); ++j) {
    uint32_t physical[kDuts] = {0, 0, 0, 0};
    if (Scheme().GetPreProgBlock(j, physical) == block) return true;
  }
  return false;
}

void StdNand::RegionLine(const char* prefix, uint32_t first, uint32_t last, const char* why) {
  if (first == last)
    EvtLine("%smage block %u not programmed: %s", prefix, static_cast<unsigned>(first), why);
  else
    EvtLine("%smage blocks %u..%u not programmed: %s", prefix, static_cast<unsigned>(first),
            static_cast<unsigned>(last), why);
}

void StdNand::RegionsEnd() {
  UnplacedRunEnd();
  for (int k = kDuts - 1; k >= 0; --k) SocketDropEnd(k);
}

void StdNand::UnplacedRunEnd() {
  UnplacedRun& run = m_UnplacedRun;
  if (!run.open) return;
  run.open = false;
  RegionLine("I", run.first, run.last, run.why);
}

void StdNand::SocketDropEnd(int dut) {
  SocketDropRun& run = m_SocketDrop[dut];
  if (!run.open) return;
  run.open = false;
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "Socket %d: i", kDuts - dut);
  RegionLine(prefix, run.first, run.last, run.why);
}

bool StdNand::PageDropsNote(const ImagePageInfo& info, uint32_t block, uint32_t page, const PageData& pd) {
  if (pd.live == kAllDuts) return false;
  BadBlockMgr& bbm = Scheme();
  // Data the scheme's own pages replace is named for the whole job.
  BadBlockMgr::UnplacedRule own{block, nullptr};
  if (bbm.ReplacedRuleGet(block, &own) && own.why) return false;
  const uint8_t active = static_cast<uint8_t>(ActiveDUTMaskGet() & 0x0Fu);
  const uint8_t dropped = static_cast<uint8_t>(active & ~pd.live);
  if (pd.live == 0) {
    bool given = pd.data[0] != nullptr;
    for (int k = 1; k < kDuts && pd.mode == BadBlockMgr::DATA_MODE_PER_DUT; ++k) given |= pd.data[k] != nullptr;
    if (!given) {
      UnplacedPageCheck(info, block, page);
      return false;
    }
  }
  if (!dropped) return false;
  const uint64_t first = (static_cast<uint64_t>(block) * m_PagesPerBlock + page) * m_PageBytes;
  const bool data = ImageBytesHoldData(info, first, first + m_PageBytes);
  bool fatal = false;
  for (int k = 0; k < kDuts; ++k) {
    if (!(dropped & (1u << k))) continue;
    SocketDropRun& run = m_SocketDrop[k];
    const bool joins = run.open && block <= uint64_t(run.reach) + 1;
    if (!data) {
      if (joins && block > run.reach) run.reach = block;
      continue;
    }
    const char* why = bbm.SocketDropRuleGet(block, k);
    if (!why) {
      SocketDropEnd(k);
      const char* name = bbm.SchemeNameGet();
      EvtLine("Socket %d: image block %u page %u holds data, but scheme \"%s\" gives it no block there", kDuts - k,
              static_cast<unsigned>(block), static_cast<unsigned>(page), name ? name : "?");
      if (MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(1u << k), DeviceAddrCompute(block, page), 0) == 0) fatal = true;
      continue;
    }
    if (!joins || std::strncmp(run.why, why, sizeof run.why - 1) != 0) {
      SocketDropEnd(k);
      run.open = true;
      run.first = block;
      std::snprintf(run.why, sizeof run.why, "%s", why);
    }
    run.last = run.reach = block;
  }
  return fatal;
}

void StdNand::UnplacedRunAdd(uint32_t block, const BadBlockMgr::UnplacedRule& rule, bool sameRun) {
  UnplacedRun& run = m_UnplacedRun;
  if (!sameRun) {
    UnplacedRunEnd();
    run.open = true;
    run.first = block;
    run.end = rule.last;
    std::snprintf(run.why, sizeof run.why, "%s", rule.why);
  }
  run.last = block;
}

// A page of a walked block that the scheme gives to no socket: image data
// there goes to the event log, with the scheme's rule where it has one.
void StdNand::UnplacedPageCheck(const ImagePageInfo& info, uint32_t block, uint32_t page) {
  const uint64_t first = (static_cast<uint64_t>(block) * m_PagesPerBlock + page) * m_PageBytes;
  if (!ImageBytesHoldData(info, first, first + m_PageBytes)) return;
  BadBlockMgr& bbm = Scheme();
  BadBlockMgr::UnplacedRule rule{block, nullptr};
  // Pages a scheme leaves out of the blocks it places are its own choice;
  // without a rule of its own they are still named.
  if (!bbm.UnplacedRuleGet(block, &rule)) rule = {block, "pages the scheme gives to no socket"};
  if (!rule.why) return;
  UnplacedRun& run = m_UnplacedRun;
  const bool sameRun = run.open && block >= run.first && block <= uint64_t(run.end) + 1 &&
                       std::strncmp(run.why, rule.why, sizeof run.why - 1) == 0;
  if (sameRun && rule.last > run.end) run.end = rule.last;
  UnplacedRunAdd(block, rule, sameRun);
}

void StdNand::UnplacedDataCheck(const ImagePageInfo& info, bool named) {
  BadBlockMgr& bbm = Scheme();
  const uint32_t placed = bbm.NumBlocksProgGet();
  const uint32_t offset = static_cast<uint32_t>(m_BlockOffset);
  uint64_t end = static_cast<uint64_t>(info.start_sector) + info.num_sectors;
  // The sectors of the one-time-programmable area are no image blocks.
  if (m_pOTPInfo && m_pOTPInfo->Items && static_cast<int32_t>(m_pOTPInfo->NumItems) > 0)
    for (uint32_t i = 0; i < m_pOTPInfo->NumItems; ++i)
      if (m_pOTPInfo->Items[i].Sector < end) end = m_pOTPInfo->Items[i].Sector;
  UnplacedRun& run = m_UnplacedRun;
  // A window that does not go on where the open region left off ends it.
  if (named && run.open && (info.start_sector > run.end || info.start_sector <= run.last)) UnplacedRunEnd();

  BadBlockMgr::UnplacedRule rule{0, nullptr};
  bool ruled = false;  // rule holds for the blocks up to rule.last
  for (uint64_t b = info.start_sector; b < end; ++b) {
    const uint32_t block = static_cast<uint32_t>(b);
    const bool selected = Host()->BlockEnableGet(1, block + offset) != 0;
    if (block < placed && (selected || PreProgBlock(block))) {
      // The scheme's own pages in place of the image's: named like a
      // region left out.
      BadBlockMgr::UnplacedRule own{block, nullptr};
      if (!named || !bbm.ReplacedRuleGet(block, &own) || !own.why) continue;
      if (own.last < block) own.last = block;
      const bool sameRun = run.open && block <= uint64_t(run.end) + 1 &&
                           std::strncmp(run.why, own.why, sizeof run.why - 1) == 0;
      if (sameRun && own.last > run.end) run.end = own.last;
      if (ImageBlockHoldsData(info, block)) UnplacedRunAdd(block, own, sameRun);
      continue;
    }
    if (ruled && block > rule.last) ruled = false;
    if (!ruled) {
      ruled = bbm.UnplacedRuleGet(block, &rule);
      if (ruled && rule.last < block) rule.last = block;
    }
    // Blocks the job itself leaves out hold nothing the scheme dropped.
    if (!ruled && !selected && !HostSelected(block)) continue;
    if (ruled && (!rule.why || !named)) {  // the scheme reads these blocks itself, or no lines
      b = rule.last;
      continue;
    }
    // Blocks of the same rule that follow without a placed block between
    // belong to one region, with or without data.
    const bool sameRun = ruled && run.open && block <= uint64_t(run.end) + 1 &&
                         std::strncmp(run.why, rule.why, sizeof run.why - 1) == 0;
    if (sameRun && rule.last > run.end) run.end = rule.last;
    if (!ImageBlockHoldsData(info, block)) continue;
    if (!ruled) {
      UnplacedRunEnd();
      const char* name = bbm.SchemeNameGet();
      if (block >= placed)
        LmRaise(553, __LINE__, kSrc, "Image block %u holds data, but scheme \"%s\" places %u blocks (0 to %u)",
                static_cast<unsigned>(block), name ? name : "?", static_cast<unsigned>(placed),
                static_cast<unsigned>(placed) - 1u);
      LmRaise(553, __LINE__, kSrc,
              "Image block %u holds data, but scheme \"%s\" leaves it out of the blocks it places (0 to %u)",
              static_cast<unsigned>(block), name ? name : "?", static_cast<unsigned>(placed) - 1u);
    }
    UnplacedRunAdd(block, rule, sameRun);
  }
  // A region that ends inside the window is whole.
  if (named && run.open && run.end < end) UnplacedRunEnd();
}

// Anything but 0xFF in the block's bytes of the image: from the window's
// buffer where it holds them, else from the host by offset. Bytes past the
// image's end hold nothing.
bool StdNand::ImageBlockHoldsData(const ImagePageInfo& info, uint32_t block) {
  const uint64_t blockBytes = static_cast<uint64_t>(m_PagesPerBlock) * m_PageBytes;
  return ImageBytesHoldData(info, block * blockBytes, (block + 1ull) * blockBytes);
}

bool StdNand::ImageBytesHoldData(const ImagePageInfo& info, uint64_t first, uint64_t last) {
  const uint64_t winStart = static_cast<uint64_t>(info.beg_addr_hi) << 32 | info.beg_addr;
  const uint64_t winLen = info.beg_data_p && info.end_data_p >= info.beg_data_p
                              ? static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1
                              : 0;
  uint8_t chunk[256];
  for (uint64_t at = first; at < last;) {
    const uint8_t* p;
    uint64_t n;
    if (at >= winStart && at - winStart < winLen) {
      p = info.beg_data_p + (at - winStart);
      n = winLen - (at - winStart);
      if (n > last - at) n = last - at;
    } else {
      if (at > 0xFFFFFFFFu) return false;
      void* dst = chunk;
      const uint64_t want = last - at < sizeof chunk ? last - at : sizeof chunk;
      n = Host()->ImageDataRead(static_cast<uint32_t>(at), &dst, static_cast<uint32_t>(want));
      if (n == 0) return false;
      if (n > want) n = want;
      p = chunk;
    }
    uint64_t i = 0;
    for (uint64_t w; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, sizeof w);
      if (w != ~0ull) return true;
    }
    for (; i < n; ++i)
      if (p[i] != 0xFF) return true;
    at += n;
  }
  return false;
}
