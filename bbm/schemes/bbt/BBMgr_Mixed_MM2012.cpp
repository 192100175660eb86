// "BBM Mixed MM2012": a boot layout of typed partitions from the job's
// settings. Blocks 1-3 carry three boot-loader copies, each behind a header
// page built here; a RAW persistence partition of three blocks moves up past
// bad blocks; RSC and ARM DSP partitions sit in fixed windows (25 and 80
// blocks) inside which bad blocks are skipped; a descriptor page per socket
// (last page of block 0 and page 0 of the RAW block) tells the target where
// each partition landed. Every other block keeps its number; the last R
// blocks are a reserve that is never programmed. 2048 + 64-byte pages.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/ReservePool.h"
#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMainBytes = 2048, kSpareBytes = 64;
constexpr uint32_t kParts = 256;
constexpr uint32_t kEndOfList = 0xFFFFFFFFu;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;  // map entry: no block on this socket
constexpr uint32_t kBootCopies = 3, kFirstFree = 1 + kBootCopies;  // block 0, then the copies
constexpr uint32_t kRawBlocks = 3, kRscWindow = 25, kDspWindow = 80;
constexpr uint32_t kHeaderWords = 128;

// Kinds by type byte, with the instances the descriptor page has room for.
enum Kind { kBoot, kRaw, kRsc, kCompanion, kDsp, kDspImage, kKinds, kUnused = kKinds };
struct KindRow {
  uint8_t first, last;  // type bytes
  uint32_t room;
  const char* name;
};
constexpr KindRow kKindRows[kKinds] = {
    {0x20, 0x2F, kBootCopies, "boot-loader"}, {0x30, 0x30, 1, "RAW"},      {0x40, 0x6F, 48, "RSC"},
    {0x70, 0x9F, 48, "RSC companion"},         {0xA0, 0xAF, 2, "ARM DSP"}, {0xB0, 0xBF, 2, "ARM DSP image"},
};

Kind KindOf(uint32_t attr) {
  const uint32_t type = attr >> 24;
  for (int k = 0; k < kKinds; ++k)
    if (type >= kKindRows[k].first && type <= kKindRows[k].last) return Kind(k);
  return kUnused;
}

// Descriptor page (bytes of the main area; u32 little-endian words).
constexpr uint32_t kDspRec = 0, kDspImgRec = 100, kDspStride = 200;
constexpr uint32_t kRawRec = 400, kRscCount = 416, kRscRec = 420, kRscStride = 32;
constexpr uint32_t kSignature = 2044;

void PutLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint32_t Ceil(uint64_t a, uint32_t b) { return uint32_t((a + b - 1) / b); }
}  // namespace

class BBMgr_Mixed_MM2012 : public BadBlockMgr {
 public:
  BBMgr_Mixed_MM2012(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Mixed_MM2012() override {
    Free(m_part);
    for (auto& p : m_pBootPage) Free(p);
    for (int d = 0; d < kDuts; ++d) {
      Free(m_dwBlockMap[d]);
      Free(m_pTablePage[d]);
    }
    dbgprintf("BBMgr_Mixed_MM2012: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Mixed_MM2012>(p); }

  uint32_t NumBlocksProgGet() override {
    const uint32_t first = m_dev_blocks - m_dwReservedBlks;
    return m_img_blocks < first ? m_img_blocks : first;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int BBMDisturbBlankCheck() override { return 1; }

  void Initialize() override;
  int BadBlocksReadNotify() override;

  // A bad boot block, or a window block past its window, has no block on
  // that socket: it translates to itself and gets no data there.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    for (int d = 0; d < kDuts; ++d) {
      const uint32_t p = m_dwBlockMap[d][logical];
      phys[d] = p == kNoBlock ? logical : p;
    }
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  // Block 0 and the RAW block carry the descriptor page and nothing else.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block != 0 && block != m_dwRawStartCfg) return false;
    *rule = {block, "the block carries the descriptor page alone"};
    return true;
  }
  // The boot copies are block for block: a bad one is left out, the others serve.
  // A window block the bad blocks push past its window gets none either.
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    if (block == 0 || block >= m_dev_blocks || m_dwBlockMap[dut][block] != kNoBlock) return nullptr;
    if (block <= kBootCopies) return "bad boot-copy block left out";
    return InWindow(block) ? "window block pushed past its window" : nullptr;
  }

  // Block 0 and the configured RAW block carry nothing but the descriptor
  // page, built from the bad blocks alone: programmed at the first pass
  // whatever the window covers.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    return index == 0 ? 0 : index == 1 ? m_dwRawStartCfg : kNoBlock;
  }
  // Those, and the boot copies: their header pages come with the image's
  // pages behind them, so the walk writes them and a socket whose passes
  // missed one fails at power-down. A bad copy has no block to name.
  uint32_t OwnBlocksGet(int dut, uint32_t* blocks, uint32_t max) override {
    if (dut < 0 || dut >= kDuts || !m_dwBlockMap[dut]) return 0;
    uint32_t n = 0;
    auto add = [&](uint32_t logical) {
      const uint32_t p = m_dwBlockMap[dut][logical];
      if (p == kNoBlock) return;
      if (n < max) blocks[n] = p;
      ++n;
    };
    for (uint32_t i = 0; i < OwnLogicalBlockCount(); ++i) add(OwnLogicalBlockGet(i));
    for (uint32_t b = 1; b <= kBootCopies; ++b) add(b);
    return n;
  }

 private:
  // A partition's settings and what follows from them.
  struct Part {
    uint32_t attr, start, startPage, size, pages, end;
  };

  void Free(void* p) {
    if (p) m_flashapi_p->MemFree(p);
  }
  template <class T>
  T* Alloc(T*& p, uint32_t bytes) {
    if (!p) p = static_cast<T*>(m_flashapi_p->MemAlloc(bytes));
    if (!p) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    return p;
  }
  uint32_t Setting(const char* format, uint32_t n) {
    char name[48];
    std::snprintf(name, sizeof name, format, int(n));
    uint32_t v = 0;
    SFValueGetPrivate(name, &v, __LINE__, kFile);
    return v;
  }
  Part& At(Kind k, uint32_t instance) { return m_part[m_kindBase[k] + instance]; }
  // The socket's block of logical b in the descriptor; a block past the
  // device (a partition not flashed) stays as configured.
  uint32_t Phys(int d, uint32_t b) const { return b < m_dev_blocks ? m_dwBlockMap[d][b] : b; }
  bool Flashed(Kind k, uint32_t i) { return At(k, i).start < m_dev_blocks; }

  void ReadPartitions();
  void CheckLayout();
  void CheckWindow(Kind kind, uint32_t instance, uint32_t first, uint32_t blocks);
  static uint32_t WindowOf(Kind k) { return k == kRsc ? kRscWindow : kDspWindow; }
  // 1 when the host refused to go on without a socket.
  int MapBlocks(uint8_t failed);
  // The socket's layout cannot be placed: the socket fails alone.
  int MapFail(int d, const char* text);
  // A block without a block of its own on the socket (a listed bad block,
  // a block the RAW window passed over) whose image holds data fails the
  // socket; boot copies have their spares.
  int UnplacedData(int d);
  bool InWindow(uint32_t b) {
    for (Kind k : {kRsc, kDsp})
      for (uint32_t i = 0; i < m_count[k]; ++i)
        if (Flashed(k, i) && b >= At(k, i).start && b - At(k, i).start < WindowOf(k)) return true;
    return false;
  }
  void MapWindow(int d, uint32_t first, uint32_t blocks);
  void BuildBootPages();
  void BuildDescriptor(int d);

  uint32_t m_dwReservedBlks = 16;
  uint32_t m_dwBootHeaderVer = 0;
  uint32_t m_dwStartBootAddr = 0;
  uint32_t m_dwRawStartCfg = 0;
  uint32_t m_dwRawLimit = 0;  // the RAW window must end below it
  uint32_t m_count[kKinds] = {};
  uint32_t m_kindBase[kKinds] = {};
  uint32_t m_dwDSPChecksum[2] = {};
  uint32_t m_startRaw[kDuts] = {}, m_endRaw[kDuts] = {};
  uint32_t m_dwAfterDSPBlk = 0;
  Part* m_part = nullptr;  // per kind, its room of instances
  uint8_t* m_pBootPage[kBootCopies] = {};
  uint32_t* m_dwBlockMap[kDuts] = {};
  uint8_t* m_pTablePage[kDuts] = {};
};

void BBMgr_Mixed_MM2012::Initialize() {
  BadBlockMgr::Initialize();
  // The descriptor page's offsets are those of a 2048-byte main area.
  if (m_spare_sz_bytes != kSpareBytes || m_mainarea_sz_bytes != kMainBytes)
    BBRaise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
  uint32_t base = 0;
  for (int k = 0; k < kKinds; ++k) {
    m_kindBase[k] = base;
    base += kKindRows[k].room;
  }
  Alloc(m_part, base * uint32_t(sizeof(Part)));
  std::memset(m_part, 0xFF, base * sizeof(Part));
  ReadPartitions();

  m_dwReservedBlks = MonReservedBlocksGet(m_flashapi_p, m_dev_blocks, m_mainarea_sz_bytes, __LINE__, kFile);
  m_flashapi_p->SFValueGet("bootHeaderVersion", &m_dwBootHeaderVer);
  m_flashapi_p->SFValueGet("StartBootAddr", &m_dwStartBootAddr);
  // Checked here: a job that cannot build its boot headers stops before
  // any device is touched.
  if (m_dwBootHeaderVer > 2) BBRaise(553, __LINE__, kFile, "Not valid bootloader header version \n");
  for (uint32_t i = 0; i < m_count[kDsp]; ++i) m_dwDSPChecksum[i] = Setting("ARMDSP Checksum %d ", i);
  CheckLayout();

  for (uint32_t b = m_dev_blocks - m_dwReservedBlks; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();

  for (int d = 0; d < kDuts; ++d) {
    Alloc(m_dwBlockMap[d], 4 * m_dev_blocks);
    Alloc(m_pTablePage[d], m_page_sz_bytes);
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[d][b] = b;
    std::memset(m_pTablePage[d], 0xFF, m_page_sz_bytes);
  }
  for (auto& p : m_pBootPage) Alloc(p, m_page_sz_bytes);
}

// Every attribute up to partition 256 must exist; the list itself ends with
// the attribute 0xFFFFFFFF. Each kind's instances run from 0 without gaps,
// within the room the descriptor page has for them.
void BBMgr_Mixed_MM2012::ReadPartitions() {
  uint32_t attr[kParts];
  for (uint32_t n = 1; n <= kParts; ++n) attr[n - 1] = Setting("MM2012 Partition %d Attribute", n);
  for (auto& c : m_count) c = 0;
  for (uint32_t n = 1; n <= kParts && attr[n - 1] != kEndOfList; ++n) {
    const Kind k = KindOf(attr[n - 1]);
    if (k == kUnused) continue;
    const uint32_t i = k == kRaw ? 0 : (attr[n - 1] >> 24) - kKindRows[k].first;
    if (i >= kKindRows[k].room || At(k, i).attr != 0xFFFFFFFFu)
      BBRaise(553, __LINE__, kFile, "MM2012 Partition %u: %s instance %u is repeated or beyond the layout's %u\n",
              unsigned(n), kKindRows[k].name, unsigned(i), unsigned(kKindRows[k].room));
    ++m_count[k];
    Part& p = At(k, i);
    p.attr = attr[n - 1];
    p.start = Setting("MM2012 Partition %d StartBlk", n);
    if (k == kRaw) {
      if (p.start > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Partition RAW start block over the device size\n");
      m_dwRawStartCfg = p.start;
      continue;
    }
    p.startPage = Setting("MM2012 Partition %d StartPage", n);
    p.size = Setting("MM2012 Partition %d SizeByte", n);
    p.pages = Ceil(p.size, m_mainarea_sz_bytes);
    p.end = uint32_t(p.start + uint64_t(Ceil(p.pages, m_pages_per_blk)));
    if (k != kCompanion && p.start > m_dev_blocks)
      BBRaise(553, __LINE__, kFile,
              k == kRsc ? "Partition RSC start block over the device size\n" : "Partition start block over the device size\n");
  }
  for (int k = 0; k < kKinds; ++k)
    for (uint32_t i = 0; i < m_count[k]; ++i)
      if (At(Kind(k), i).attr == 0xFFFFFFFFu)
        BBRaise(553, __LINE__, kFile, "The %s partitions lack instance %u\n", kKindRows[k].name, unsigned(i));
  // A boot copy's block holds the header page, then the loader's pages.
  for (uint32_t i = 0; i < m_count[kBoot]; ++i)
    if (At(kBoot, i).pages > m_pages_per_blk - 1)
      BBRaise(553, __LINE__, kFile, "Boot-loader partition %u: SizeByte %u needs %u pages, a boot block holds %u\n",
              unsigned(i), unsigned(At(kBoot, i).size), unsigned(At(kBoot, i).pages), unsigned(m_pages_per_blk - 1));
}

// The layout the descriptor page can describe, with every window inside the
// programmed blocks and apart from the others.
void BBMgr_Mixed_MM2012::CheckLayout() {
  if (m_count[kBoot] != kBootCopies) BBRaise(553, __LINE__, kFile, "Three boot-loader partitions are needed\n");
  if (m_count[kRaw] != 1) BBRaise(553, __LINE__, kFile, "A RAW partition is needed\n");
  if (m_count[kRsc] == 0) BBRaise(553, __LINE__, kFile, "An RSC partition is needed\n");
  if (m_count[kDsp] == 0) BBRaise(553, __LINE__, kFile, "An ARM DSP partition is needed\n");
  if (m_count[kDspImage] < m_count[kDsp])
    BBRaise(553, __LINE__, kFile, "ARM DSP partition %u has no ARM DSP image partition\n", unsigned(m_count[kDspImage]));
  CheckWindow(kRaw, 0, m_dwRawStartCfg, kRawBlocks);
  for (Kind k : {kRsc, kDsp})
    for (uint32_t i = 0; i < m_count[k]; ++i)
      if (Flashed(k, i)) CheckWindow(k, i, At(k, i).start, WindowOf(k));
  // The RAW window moves up to the next window (or the reserve) at most.
  m_dwRawLimit = m_dev_blocks - m_dwReservedBlks;
  for (Kind k : {kRsc, kDsp})
    for (uint32_t i = 0; i < m_count[k]; ++i) {
      const uint32_t s = At(k, i).start;
      if (s > m_dwRawStartCfg && s < m_dwRawLimit) m_dwRawLimit = s;
    }
  const uint32_t lastDsp = At(kDsp, m_count[kDsp] - 1).start;
  m_dwAfterDSPBlk = lastDsp + kDspWindow;
}

void BBMgr_Mixed_MM2012::CheckWindow(Kind kind, uint32_t instance, uint32_t first, uint32_t blocks) {
  const uint32_t limit = m_dev_blocks - m_dwReservedBlks;
  const char* what = kKindRows[kind].name;
  if (first < kFirstFree || first > limit || blocks > limit - first)
    BBRaise(553, __LINE__, kFile, "%s partition %u: window %u .. %u outside blocks %u .. %u\n", what, unsigned(instance),
            unsigned(first), unsigned(first + blocks - 1), unsigned(kFirstFree), unsigned(limit - 1));
  // Two windows over one block would place two partitions' blocks there.
  bool clash = kind != kRaw && first < m_dwRawStartCfg + kRawBlocks && m_dwRawStartCfg < first + blocks;
  for (Kind k : {kRsc, kDsp})
    for (uint32_t i = 0; i < m_count[k] && !clash; ++i) {
      const uint32_t s = At(k, i).start, n = WindowOf(k);
      clash = Flashed(k, i) && !(k == kind && i == instance) && s < first + blocks && first < s + n;
    }
  if (clash)
    BBRaise(553, __LINE__, kFile, "%s partition %u: window %u .. %u overlaps another partition's\n", what,
            unsigned(instance), unsigned(first), unsigned(first + blocks - 1));
}

int BBMgr_Mixed_MM2012::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  int result = 0;
  // Sockets out of the job, or dropped by the base's checks, count as
  // failed here too: their bad blocks must not stop the others' job.
  uint8_t failed = uint8_t(~ActiveDUTMaskGet() & 0xF);
  for (int d = 0; d < kDuts; ++d) {
    const uint32_t n = m_bad_blk_listed[d];
    const BB_LIST_ENTRY* list = m_bad_blk_list[d];
    char text[96];
    text[0] = '\0';
    if (n > m_dwReservedBlks)
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n),
                    int(SocketNumChange(uint32_t(d) + 1)), int(m_dwReservedBlks));
    else if (n >= kBootCopies && list[0].block == 1 && list[1].block == 2 && list[2].block == 3)
      std::snprintf(text, sizeof text, "All three bootloader block are bad. Bad device \n");
    std::memset(m_pTablePage[d], 0xFF, m_page_sz_bytes);
    if (!text[0]) continue;
    failed |= uint8_t(1u << d);
    if (SocketFail(d, text) == 0) result = 1;
  }
  if (result) return result;
  if (MapBlocks(failed)) return 1;
  BuildBootPages();
  for (int d = 0; d < kDuts; ++d) BuildDescriptor(d);
  return 0;
}

// The windows' blocks skip-placed from each window's start; a block whose
// good block would fall past its window gets none. A socket this scan
// failed keeps the identity, so that its bad blocks cannot stop the job.
void BBMgr_Mixed_MM2012::MapWindow(int d, uint32_t first, uint32_t blocks) {
  SkipMapRange(d, m_dwBlockMap[d], first, first + blocks - 1, first);
  for (uint32_t b = first; b < first + blocks; ++b)
    if (m_dwBlockMap[d][b] >= first + blocks) m_dwBlockMap[d][b] = kNoBlock;
}

int BBMgr_Mixed_MM2012::MapFail(int d, const char* text) {
  uint32_t* map = m_dwBlockMap[d];
  for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
  m_startRaw[d] = m_dwRawStartCfg;
  m_endRaw[d] = m_dwRawStartCfg + kRawBlocks - 1;
  return SocketFail(d, text) == 0 ? 1 : 0;
}

int BBMgr_Mixed_MM2012::UnplacedData(int d) {
  const uint32_t* map = m_dwBlockMap[d];
  const uint32_t end = NumBlocksProgGet();
  for (uint32_t b = kFirstFree; b < end; ++b) {
    // The descriptor's copy, and window blocks past a partition's data.
    if (b == m_dwRawStartCfg || InWindow(b)) continue;
    if (map[b] != kNoBlock && !BlockListed(d, map[b])) continue;
    // The boot pages are built after the maps: a scratch page until then.
    if (!m_flashapi_p->BlockEnableGet(1, b) || !ImageBlockHasData(b, m_pBootPage[0])) continue;
    char text[96];
    std::snprintf(text, sizeof text, "Image block %u holds data but has no good block on Skt%u\n", unsigned(b),
                  unsigned(SocketNumChange(uint32_t(d) + 1)));
    return MapFail(d, text);
  }
  return 0;
}

int BBMgr_Mixed_MM2012::MapBlocks(uint8_t failed) {
  int refused = 0;
  for (int d = 0; d < kDuts; ++d) {
    uint32_t* map = m_dwBlockMap[d];
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
    const uint32_t n = m_bad_blk_listed[d];
    for (uint32_t j = 0; j < n; ++j)
      if (m_bad_blk_list[d][j].block <= kBootCopies) map[m_bad_blk_list[d][j].block] = kNoBlock;
    m_startRaw[d] = m_dwRawStartCfg;
    m_endRaw[d] = m_dwRawStartCfg + kRawBlocks - 1;
    if (failed & (1u << d)) continue;
    const unsigned skt = SocketNumChange(uint32_t(d) + 1);
    char text[96];

    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t b = m_bad_blk_list[d][j].block;
      if (b >= m_startRaw[d] && b <= m_endRaw[d]) {
        m_startRaw[d] = b + 1;
        m_endRaw[d] = b + kRawBlocks;
      }
    }
    if (m_endRaw[d] >= m_dwRawLimit) {
      dbgprintf("m_endRaw[socket]=%d,m_dwRSCStartBlk[0]=%d", int(m_endRaw[d]), int(At(kRsc, 0).start));
      std::snprintf(text, sizeof text, "Too many bad blocks in RAW Persitence Partition on Skt%u\n", skt);
      refused |= MapFail(d, text);
      continue;
    }
    // A listed bad block keeps no data; the windows below place theirs on
    // good blocks.
    for (uint32_t j = 0; j < n; ++j)
      if (m_bad_blk_list[d][j].block < m_dev_blocks) map[m_bad_blk_list[d][j].block] = kNoBlock;
    // The moved window takes the blocks it passes over: they get no data
    // on this socket rather than a second program of a RAW block.
    for (uint32_t b = m_dwRawStartCfg + kRawBlocks; b <= m_endRaw[d]; ++b) map[b] = kNoBlock;
    for (uint32_t j = 0; j < kRawBlocks; ++j) map[m_dwRawStartCfg + j] = m_startRaw[d] + j;

    bool short_ = false;
    for (uint32_t k = 0; k < m_count[kRsc] && !short_; ++k) {
      const Part& p = At(kRsc, k);
      if (!Flashed(kRsc, k)) {
        dbgprintf("Not Flash RSC data!!!!\n");
        continue;
      }
      MapWindow(d, p.start, kRscWindow);
      if (p.end >= p.start + kRscWindow || map[p.end] >= p.start + kRscWindow) {
        dbgprintf("m_dwRSCEndBlk[%d] = %d, m_dwBlockMap[socket] = %d\n", int(k), int(p.end),
                  int(p.end < m_dev_blocks ? map[p.end] : kNoBlock));
        std::snprintf(text, sizeof text, "Too many bad blocks in RSC Partition on Skt%u\n", skt);
        refused |= MapFail(d, text);
        short_ = true;
      }
    }
    for (uint32_t k = 0; k < m_count[kDsp] && !short_; ++k) {
      const Part& p = At(kDsp, k);
      if (!Flashed(kDsp, k)) continue;
      MapWindow(d, p.start, kDspWindow);
      const uint32_t end = At(kDspImage, k).end;
      if (end >= p.start + kDspWindow || map[end] >= p.start + kDspWindow) {
        std::snprintf(text, sizeof text, "Too many bad blocks in ARM DSP instance %d Partition on Skt%u\n", int(k), skt);
        refused |= MapFail(d, text);
        short_ = true;
      }
    }
    if (!short_) refused |= UnplacedData(d);
  }
  // Block 0 carries the descriptor; the descriptor's RAW copy goes to the
  // configured RAW block, which translates to the window's first block.
  m_flashapi_p->BlockEnableSet(1, 0, 1);
  m_flashapi_p->BlockEnableSet(1, m_dwRawStartCfg, 1);
  m_flashapi_p->BlockEnableCommit();
  return refused;
}

// Boot header of copy i: 128 words, little-endian, in main bytes 0-511.
void BBMgr_Mixed_MM2012::BuildBootPages() {
  // Words 8, 9 and 14-19 by header version.
  static const uint32_t kByVersion[3][8] = {
      {0x0104886C, 0x700, 0x1F20011F, 0x02F25F13, 0x0000C621, 0x759, 0x10912A0A, 0x00090005},
      {0x0104886C, 0x700, 0x1F300016, 0x03F27F13, 0x0001C621, 0x7DF, 0x10912A0A, 0x00090005},
      {0x01080840, 0x200, 0x1F200119, 0x02F24F22, 0x0000C621, 0x759, 0x0A492189, 0x00070004},
  };
  const uint32_t* v = kByVersion[m_dwBootHeaderVer];
  for (uint32_t i = 0; i < kBootCopies; ++i) {
    const Part& p = At(kBoot, i);
    uint32_t w[kHeaderWords] = {0xA1ACED00, m_dwStartBootAddr, p.pages, p.start, 1, 0x40900000, 0x12345678,
                                0xA1ACEDEF, v[0],   v[1],   0x00800000, 0x80,   0x12923252, 0x000A0006,
                                v[2],       v[3],   v[4],   v[5],       v[6],   v[7]};
    uint8_t* page = m_pBootPage[i];
    std::memset(page, 0xFF, m_page_sz_bytes);
    for (uint32_t k = 0; k < kHeaderWords; ++k) PutLe32(page + 4 * k, w[k]);
  }
}

// The socket's descriptor page (0xFF where nothing is written):
//   200k + 0:   ARM DSP record k: phys(StartBlk), pages, SizeByte, checksum k
//   200k + 100: ARM DSP image record k: phys(StartBlk), 0, pages, SizeByte, 1, 1
//   400:        RAW record: window first, window last, last ARM DSP start + 80,
//               device blocks - 1
//   416:        number of RSC partitions
//   420 + 32k:  RSC record k: attribute bits 23-0, companion k's StartBlk,
//               StartPage, SizeByte, phys(StartBlk), StartPage, pages, SizeByte
//   2044:       34 12 55 AA
// u32 words little-endian, the same bytes on either bus width.
void BBMgr_Mixed_MM2012::BuildDescriptor(int d) {
  uint8_t* t = m_pTablePage[d];
  auto put = [&](uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      PutLe32(t + at, w);
      at += 4;
    }
  };
  for (uint32_t k = 0; k < m_count[kDsp]; ++k) {
    const Part& p = At(kDsp, k);
    const Part& img = At(kDspImage, k);
    put(kDspStride * k + kDspRec, {Phys(d, p.start), p.pages, p.size, m_dwDSPChecksum[k]});
    put(kDspStride * k + kDspImgRec, {Phys(d, img.start), 0, img.pages, img.size, 1, 1});
  }
  put(kRawRec, {m_startRaw[d], m_endRaw[d], m_dwAfterDSPBlk, m_dev_blocks - 1});
  put(kRscCount, {m_count[kRsc]});
  for (uint32_t k = 0; k < m_count[kRsc]; ++k) {
    const Part& p = At(kRsc, k);
    const Part& c = At(kCompanion, k);  // 0xFF words when the job has none
    put(kRscRec + kRscStride * k,
        {p.attr & 0xFFFFFF, c.start, c.startPage, c.size, Phys(d, p.start), p.startPage, p.pages, p.size});
  }
  static const uint8_t kSig[4] = {0x34, 0x12, 0x55, 0xAA};
  std::memcpy(t + kSignature, kSig, 4);
}

void BBMgr_Mixed_MM2012::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const bool descriptor = (block == 0 && page == m_pages_per_blk - 1) || (block == m_dwRawStartCfg && page == 0);
  if (descriptor) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < kDuts; ++d) data[d] = m_pTablePage[d];
    return;
  }
  if (block == 0 || block == m_dwRawStartCfg) {
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < kDuts; ++d) data[d] = nullptr;
    return;
  }
  // A boot copy's page p is the image's page p - 1 behind the header page;
  // the image's last page of the block is not written.
  uint8_t* same = data[0];
  if (block <= kBootCopies && page > 0) {
    BadBlockMgr::PageDataGet(block, page - 1, mode, data, info);
    same = data[0];
  } else if (block <= kBootCopies) {
    same = m_pBootPage[block - 1];
  } else {
    // A window block: the plain page, but none where the socket's window
    // ran out of good blocks.
    bool whole = true;
    for (int d = 0; d < kDuts; ++d) whole = whole && m_dwBlockMap[d][block] != kNoBlock;
    if (whole) return;
  }
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < kDuts; ++d) data[d] = m_dwBlockMap[d][block] == kNoBlock ? nullptr : same;
}

BB_SCHEME_REGISTER("BBM Mixed MM2012", 0x11F, BBMgr_Mixed_MM2012::Construct);
