// "MTK WCT/SE2/CS5 Style V310": images that carry their own layout, the IM
// file. Per socket the boot entries, code images and file-system disks go
// onto good blocks by the file's rules and the dummy block (logical 0) onto
// the highest good block, which takes the re-mark page. Every page goes to
// the device in 528-byte sectors (512 main bytes, then that sector's 16
// spare bytes); the layout pages carrying positions and the patched disk
// tables are rebuilt per socket with the 4-bit BCH in every sector. The
// page-check scan finds devices this scheme has programmed before.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MtkImFile.h"
#include "bbm/schemes/platform/MtkSectorBch.h"
#include "bbm/schemes/platform/MtkShared.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
const char* const kRemarkPattern = "REMARKED BLOCK";
constexpr uint32_t kSector = 528, kSectorMain = 512, kSectorSpare = 16;
constexpr uint32_t kBiOffset = 512;           // block indicator in page 0, both checks
constexpr uint32_t kRemarkMax = kBiOffset - 2;  // text bytes that stay clear of it
constexpr uint16_t kErasedBi = 0xFFFF, kDefaultRemarkBi = 0x1234;
}  // namespace

class BBMgr_MTK_WCT_V310 : public BBMgr_MtkBase {
 public:
  BBMgr_MTK_WCT_V310(BB_SCHEME_CTOR_PARAMS) : BBMgr_MtkBase(BB_SCHEME_CTOR_ARGS) {
    m_unmapped_line = kUnmappedBlockOnly;
  }
  ~BBMgr_MTK_WCT_V310() override { dbgprintf("BBMgr_MTK_WCT_V310: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK_WCT_V310>(params); }

  void Initialize() override;
  // Image blocks outside every range the IM file names: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block == 0 || block >= NumBlocksProgGet()) return false;
    uint32_t last = NumBlocksProgGet() - 1;
    for (const auto& r : m_im.ranges) {
      if (block >= r.first && block < r.second) return false;
      if (r.first > block && r.first - 1 < last) last = r.first - 1;
    }
    *rule = {last, "outside every range of the IM file"};
    return true;
  }
  void NewDevicesNotify() override;
  int BadBlocksReadNotify() override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_MarkGetNumPages(int) override { return 2; }
  int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* mask) override;
  int BB_MarkAnalyzePageResult(int index, int block, uint16_t* readData) override;
  // The bus word of page 0 that holds the device's bad-block mark; none
  // when the mark lies outside the page.
  bool MarkWord(uint32_t& word) const {
    const uint64_t at = uint64_t(m_mainarea_sz_bytes) + m_bb_mark_offset;
    if (at >= m_page_sz_bytes || (m_dev_word_size != 1 && m_dev_word_size != 2)) return false;
    word = uint32_t(at / m_dev_word_size);
    return true;
  }
  int BB_GetBadBlockInfo(uint8_t* scanTable) override;

 private:
  bool X16() const { return m_dev_word_size == 2; }
  // A 32-bit little-endian value of a layout page; on an x16 device the
  // buffer holds bus words high byte first, so its 16-bit halves are
  // byte-exchanged.
  void Put32(uint8_t* p, uint32_t v) const {
    MtkPutLe32(p, v);
    if (X16()) std::swap(p[0], p[1]), std::swap(p[2], p[3]);
  }
  uint32_t Get32(const uint8_t* p) const {
    return X16() ? uint32_t(p[1]) | uint32_t(p[0]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[2]) << 24
                 : MtkImageReader::Le32(p);
  }
  void Put16(uint8_t* p, uint32_t v) const {
    p[X16() ? 1 : 0] = uint8_t(v);
    p[X16() ? 0 : 1] = uint8_t(v >> 8);
  }
  void EnableBlocks(uint32_t from, uint32_t to, int on) {
    for (uint32_t b = from; b < to; ++b) m_flashapi_p->BlockEnableSet(1, b, on);
  }
  void ReadRemarkSettings();
  void BuildDummyPages();
  MtkImFile::PlaceResult PlaceSocket(int d);
  void CopyDiskTables(int d);
  // Whether any socket may rebuild a page of the block.
  bool RebuildsIn(uint32_t block);
  bool BuildPage(int d, uint32_t block, uint32_t page, const uint8_t* image);
  void MakeBRLYTPage(uint8_t* p, int d) const;
  void MakeCBRPage(uint8_t* p, int d) const;
  void MakeListPage(uint8_t* p, int d) const;
  void MakeSpacePage(uint8_t* p, int d) const;
  void MakeMappingTablePage(uint8_t* p, int d, uint32_t image, uint32_t tablePage) const;
  void ConvertFormat(uint8_t* dst, const uint8_t* src) const;

  MtkImFile m_im;
  MtkSectorBch m_bch;
  MtkImFile::Placement m_place[kDuts];
  // Per socket and disk (flattened), its table pages with this socket's
  // replacements; empty where nothing was replaced.
  std::vector<std::vector<uint8_t>> m_diskTable[kDuts];
  std::vector<uint32_t> m_diskBase;  // flat index of each file-system image's disk 0
  std::vector<uint8_t> m_biFlag[2];
  // Per block, the DUTs whose page 0 carries the device's own bad-block
  // mark: bad whatever the indicator says.
  std::vector<uint8_t> m_markBad;
  uint8_t m_notAllRemarked = 0;
  std::vector<uint8_t> m_remark;  // the re-mark text, without a terminating zero
  uint16_t m_goodBi[2] = {kErasedBi, kDefaultRemarkBi};
  std::vector<uint8_t> m_dummy[2];  // the dummy block's page 0 and other pages
  std::vector<uint8_t> m_workPage, m_conv;
  uint32_t m_rebuild_block = kNoPlace;
  bool m_rebuild = false;
};

void BBMgr_MTK_WCT_V310::Initialize() {
  BadBlockMgr::Initialize();
  const uint32_t M = m_mainarea_sz_bytes, S = m_spare_sz_bytes;
  if (M == 0 || M % kSectorMain || S != M / kSectorMain * kSectorSpare)
    BBRaise(552, __LINE__, kFile, "Pages of %u + %u bytes are not whole 528-byte sectors", M, S);
  if (!m_bch.Init()) BBRaise(545, __LINE__, kFile, "No memory for the BCH tables");
  m_biFlag[0].assign(m_dev_blocks, 0);
  m_biFlag[1].assign(m_dev_blocks, 0);
  m_markBad.assign(m_dev_blocks, 0);
  EnableBlocks(0, NumBlocksProgGet(), 0);

  const MtkImFile::Geometry g{m_dev_blocks, NumBlocksProgGet(), m_img_blocks, m_pages_per_blk, M, S, m_dev_width};
  if (const char* why = m_im.Read(m_flashapi_p, g)) BBRaise(553, __LINE__, kFile, "%s", why);
  // Layout pages carry one 20-byte BRLYT record per boot entry but the
  // first and one 16-byte list record per code image: all within the page.
  if (28 + 20 * uint64_t(m_im.boot.size() - 1) > M || 36 + 16 * uint64_t(m_im.codeCnt) > M)
    BBRaise(553, __LINE__, kFile, "IM File Error: %u boot entries and %u code images do not fit a layout page",
            unsigned(m_im.boot.size()), m_im.codeCnt);
  m_diskBase.clear();
  uint32_t disks = 0;
  for (const auto& fs : m_im.disks) {
    m_diskBase.push_back(disks);
    disks += uint32_t(fs.size());
  }
  for (auto& r : m_im.ranges) EnableBlocks(r.first, r.second, 1);
  EnableBlocks(0, 1, 1);
  m_flashapi_p->BlockEnableCommit();

  // Nothing of an earlier job's layout stays: the maps, placements and
  // table copies start empty until the next power-up places this file.
  MapsAlloc(m_blk_map);
  for (int d = 0; d < kDuts; ++d) {
    m_place[d] = {};
    m_diskTable[d].assign(disks, {});
  }
  m_workPage.assign(m_page_sz_bytes, 0xFF);
  m_conv.assign(m_page_sz_bytes, 0xFF);
  ReadRemarkSettings();
  BuildDummyPages();
  m_rebuild_block = kNoPlace;
}

// Both re-mark settings start from their defaults in every job.
void BBMgr_MTK_WCT_V310::ReadRemarkSettings() {
  m_remark.assign(kRemarkPattern, kRemarkPattern + std::strlen(kRemarkPattern));
  void* text = nullptr;
  if (m_flashapi_p->SFDataGet("MTK: Rmark pattern", &text) && text) {
    // A text ends at its NUL; the scan stops one byte past what can fit.
    const uint8_t* t = static_cast<const uint8_t*>(text);
    const uint32_t n = uint32_t(std::find(t, t + kRemarkMax + 1, uint8_t(0)) - t);
    if (n > kRemarkMax) {
      m_flashapi_p->MemFree(text);
      BBRaise(553, __LINE__, kFile, "MTK: Rmark pattern has more than %u characters, at most %u fit before the block indicator",
              kRemarkMax, kRemarkMax);
    }
    m_remark.assign(t, t + n);
    m_flashapi_p->MemFree(text);
    dbgprintf("MTK: Rmark pattern: %.*s\n", int(n), reinterpret_cast<const char*>(m_remark.data()));
  }
  m_goodBi[1] = kDefaultRemarkBi;
  uint32_t bi = 0;
  if (m_flashapi_p->SFValueGet("MTK: Rmark pattern BI", &bi)) {
    dbgprintf("MTK: Rmark pattern BI: 0x%X\n", bi);
    m_goodBi[1] = uint16_t(bi);
  }
}

// The dummy block: page 0 starts with the re-mark text and holds the
// re-mark indicator at byte 512 (x8: low byte first; x16: one bus word, the
// text's byte pairs exchanged); everything else is 0xFF. No code.
void BBMgr_MTK_WCT_V310::BuildDummyPages() {
  for (auto& p : m_dummy) p.assign(m_page_sz_bytes, 0xFF);
  uint8_t* p = m_dummy[0].data();
  std::copy(m_remark.begin(), m_remark.end(), p);
  p[kBiOffset] = uint8_t(m_goodBi[1]);
  p[kBiOffset + 1] = uint8_t(m_goodBi[1] >> 8);
  if (X16()) BBMgr_SwapEndian(p, kBiOffset + 2, nullptr, 16);
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (int d = 0; d < kDuts; ++d) {
    if (m_blk_map[d]) std::fill_n(m_blk_map[d], m_dev_blocks, kNoPlace);
    m_place[d] = {};
    for (auto& t : m_diskTable[d]) t.clear();
  }
  m_facts_block = kNoPlace;
  m_rebuild_block = kNoPlace;
}

MtkImFile::PlaceResult BBMgr_MTK_WCT_V310::PlaceSocket(int d) {
  std::vector<uint8_t> bad(m_dev_blocks, 0);
  for (uint32_t i = 0; i < m_bad_blk_listed[d]; ++i)
    if (m_bad_blk_list[d][i].block < m_dev_blocks) bad[m_bad_blk_list[d][i].block] = 1;
  return m_im.Place(bad, m_place[d], d);
}

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
  m_facts_block = kNoPlace;
  m_rebuild_block = kNoPlace;
  if (int r = BadBlockMgr::BadBlocksReadNotify()) return r;
  for (int d = 0; d < kDuts; ++d) {
    const MtkImFile::PlaceResult result = PlaceSocket(d);
    if (result == MtkImFile::kPlaced) {
      std::copy(m_place[d].remap.begin(), m_place[d].remap.end(), m_blk_map[d]);
      CopyDiskTables(d);
      continue;
    }
    // A dropped socket keeps nothing of its half-built layout.
    m_place[d] = {};
    std::fill_n(m_blk_map[d], m_dev_blocks, kNoPlace);
    const int socket = int(SocketNumChange(uint32_t(d) + 1));
    char text[96];
    if (result == MtkImFile::kNotEnough) {
      std::snprintf(text, sizeof text, "Not enough blocks on SKT %d \n", socket);
      m_flashapi_p->EvtLogWrite(text);
    } else if (result == MtkImFile::kTwice) {
      std::snprintf(text, sizeof text, "Two blocks of the IM file meet on one block of SKT %d \n", socket);
      m_flashapi_p->EvtLogWrite(text);
    }
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << d), 0, 1) == 0) return 1;
  }
  return 0;
}

// The socket's copy of every disk table it patches: the image's table
// pages, then each replaced data block's entry and its group's counter.
void BBMgr_MTK_WCT_V310::CopyDiskTables(int d) {
  const uint32_t M = m_mainarea_sz_bytes, PB = m_page_sz_bytes;
  const MtkImageReader reader(m_flashapi_p, uint64_t(m_img_blocks) * m_pages_per_blk * PB);
  for (const MtkImFile::Patch& pa : m_place[d].patches) {
    const MtkImFile::Disk& disk = m_im.disks[pa.fs][pa.disk];
    std::vector<uint8_t>& t = m_diskTable[d][m_diskBase[pa.fs] + pa.disk];
    if (t.empty()) {
      const uint32_t pages = (disk.tableBytes + M - 1) / M;
      t.assign(size_t(pages) * PB, 0);
      if (!reader.Read(uint64_t(disk.TableStart()) * m_pages_per_blk * PB, uint32_t(t.size()), t.data()))
        BBRaise(553, __LINE__, kFile, "Size unmatch.\n");
    }
    // Table byte o lies at (o / M) pages plus o mod M; both values are
    // 16-bit, low byte first on the device.
    auto at = [&](uint32_t o) { return &t[size_t(o / M) * PB + o % M]; };
    const uint32_t v = pa.index / disk.groupCnt, g = disk.list[pa.entry] & 0xFF;
    Put16(at(2 * pa.entry), v);
    Put16(at(disk.tableBytes - 16 + 2 * g), v + 1);
  }
}

bool BBMgr_MTK_WCT_V310::RebuildsIn(uint32_t block) {
  if (block == m_rebuild_block) return m_rebuild;
  m_rebuild_block = block;
  m_rebuild = (!m_im.boot.empty() && m_im.boot[0].blkCnt && block == m_im.boot[0].startBlk) ||
              (m_im.codeCnt && block == m_im.image[0].startBlk);
  for (uint32_t u = 1; u < m_im.codeCnt && !m_rebuild; ++u)
    m_rebuild = MtkImFile::HasMapTable(m_im.image[u]) && m_im.image[u].startBlk == block;
  for (int d = 0; d < kDuts && !m_rebuild; ++d)
    m_rebuild = !m_place[d].tableBytes.empty() && m_place[d].tableBytes[block] != 0;
  return m_rebuild;
}

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
  if (block == 0) {
    mode = DATA_MODE_COMMON;
    for (int d = 0; d < kDuts; ++d) data[d] = m_dummy[page == 0 ? 0 : 1].data();
    DropUnmapped(block, mode, data);
    return;
  }
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint8_t* image = data[0];
  ConvertFormat(m_conv.data(), image);
  bool any = false;
  if (block < m_dev_blocks && RebuildsIn(block))
    for (int d = 0; d < kDuts; ++d) {
      const bool built = PhysOf(d, block) != kNoPlace && BuildPage(d, block, page, image);
      data[d] = built ? m_page_buf[d].data() : m_conv.data();
      any = any || built;
    }
  mode = any ? DATA_MODE_PER_DUT : DATA_MODE_COMMON;
  if (!any)
    for (int d = 0; d < kDuts; ++d) data[d] = m_conv.data();
  DropUnmapped(block, mode, data);
}

// Socket d's rebuilt page, in m_page_buf[d] with its code; false when the
// page is the image's.
bool BBMgr_MTK_WCT_V310::BuildPage(int d, uint32_t block, uint32_t page, const uint8_t* image) {
  const uint32_t M = m_mainarea_sz_bytes, PB = m_page_sz_bytes;
  enum { kNone, kBrlyt, kCbr, kList, kSpace, kMap, kTable } kind = kNone;
  uint32_t mapImage = 0, mapPage = 0;
  if (m_im.boot[0].blkCnt && block == m_im.boot[0].startBlk) {
    if (page == 1) kind = kBrlyt;
  } else if (m_im.codeCnt && block == m_im.image[0].startBlk) {
    kind = page == 0 ? kCbr : page == 2 ? kList : page == 3 ? kSpace : kNone;
  } else {
    for (uint32_t u = 1; u < m_im.codeCnt; ++u) {
      const MtkImFile::Image& im = m_im.image[u];
      if (!MtkImFile::HasMapTable(im) || im.startBlk != block) continue;
      const bool atPage1 = (im.attr & MtkImFile::kMapAtPage1) != 0;
      const uint32_t t = atPage1 ? page - 1 : page;
      const bool holds = !(atPage1 && page == 0) && uint64_t(t) * (M / 4) < im.blkCnt;
      kind = holds ? kMap : kNone;
      mapImage = u, mapPage = t;
    }
  }
  const uint32_t tableBytes = m_place[d].tableBytes.empty() ? 0 : m_place[d].tableBytes[block];
  if (tableBytes > uint64_t(page) * M) kind = kTable;
  if (kind == kNone) return false;
  // The work page is taken afresh from the image page for every socket.
  uint8_t* w = m_workPage.data();
  std::copy_n(image, PB, w);
  switch (kind) {
    case kBrlyt: MakeBRLYTPage(w, d); break;
    case kCbr: MakeCBRPage(w, d); break;
    case kList: MakeListPage(w, d); break;
    case kSpace: MakeSpacePage(w, d); break;
    case kMap: MakeMappingTablePage(w, d, mapImage, mapPage); break;
    default: {
      uint32_t f = 0, k = 0;
      const std::vector<uint8_t>* t = nullptr;
      if (m_im.TableDiskOf(block, f, k)) t = &m_diskTable[d][m_diskBase[f] + k];
      dbgprintf("PageDataGet disk %u region %u\n", f, k);
      if (!t || t->empty()) BBRaise(553, __LINE__, kFile, "Algo logic error!.\n");
      const uint64_t at = (uint64_t(block - m_im.disks[f][k].TableStart()) * m_pages_per_blk + page) * PB;
      if (at + PB > t->size()) BBRaise(553, __LINE__, kFile, "Algo logic error!.\n");
      std::copy_n(t->data() + at, PB, w);
    }
  }
  m_page_buf[d].resize(PB);
  uint8_t* out = m_page_buf[d].data();
  ConvertFormat(out, w);
  // The code is the controller's, over the bytes in device order.
  if (X16()) BBMgr_SwapEndian(out, PB, nullptr, 16);
  for (uint32_t s = 0; s + kSector <= PB; s += kSector) m_bch.Encode(out + s);
  if (X16()) BBMgr_SwapEndian(out, PB, nullptr, 16);
  return true;
}

// Sector i of the device page: main bytes 512i .. 512i + 511, then spare
// bytes 16i .. 16i + 15.
void BBMgr_MTK_WCT_V310::ConvertFormat(uint8_t* dst, const uint8_t* src) const {
  const uint32_t M = m_mainarea_sz_bytes;
  for (uint32_t i = 0; i < m_page_sz_bytes / kSector; ++i) {
    std::memcpy(dst + kSector * i, src + kSectorMain * i, kSectorMain);
    std::memcpy(dst + kSector * i + kSectorMain, src + M + kSectorSpare * i, kSectorSpare);
  }
}

// BRLYT, page 1 of boot entry 0's first block: 12 the BRLYT start page,
// 16 its end page, then per boot entry k >= 1 at 28 + 20(k - 1) its first
// and end page.
void BBMgr_MTK_WCT_V310::MakeBRLYTPage(uint8_t* p, int d) const {
  const MtkImFile::Placement& pl = m_place[d];
  Put32(p + 12, pl.brlytStart);
  Put32(p + 16, pl.brlytEnd);
  for (size_t k = 1; k < pl.boot.size(); ++k) {
    Put32(p + 28 + 20 * (k - 1), pl.boot[k].firstPage);
    Put32(p + 32 + 20 * (k - 1), pl.boot[k].endPage);
  }
}

// CBR, page 0 of code image 0's first block: 64 the CBR's first position.
void BBMgr_MTK_WCT_V310::MakeCBRPage(uint8_t* p, int d) const { Put32(p + 64, m_place[d].cbrFirst); }

// List, page 2 of that block: 20, 24, 28 the positions before, at and at
// the end of the CBR region; per code image k >= 1 (not the U-image, nor a
// last B-image) at 36 + 16k its first and end page.
void BBMgr_MTK_WCT_V310::MakeListPage(uint8_t* p, int d) const {
  const MtkImFile::Placement& pl = m_place[d];
  Put32(p + 20, pl.cbrPrev);
  Put32(p + 24, pl.cbrFirst);
  Put32(p + 28, pl.cbrLast);
  const uint32_t n = m_im.codeCnt - (m_im.LastIsBImage() ? 1 : 0);
  for (uint32_t k = 1; k < n; ++k) {
    if (int(k) == m_im.uImageIdx) continue;
    Put32(p + 36 + 16 * k, pl.code[k].firstPage);
    Put32(p + 40 + 16 * k, pl.code[k].endPage);
  }
}

// Space, page 3 of that block: 128/132 the U-image's first and last block,
// 136/140 the B-image's (0xFFFFFFFF where there is none); 12-byte records
// (first block, last block, reserve end) of code images 1 .. 20 at 8 + 12k
// (k < 10) and 24 + 12k; at 268 the sum of the 67 words before it.
void BBMgr_MTK_WCT_V310::MakeSpacePage(uint8_t* p, int d) const {
  const MtkImFile::Placement& pl = m_place[d];
  const uint32_t P = m_pages_per_blk;
  const int u = m_im.uImageIdx;
  Put32(p + 128, u >= 0 ? pl.code[u].firstPage / P : kNoPlace);
  Put32(p + 132, u >= 0 ? pl.code[u].lastPage / P : kNoPlace);
  const bool b = m_im.LastIsBImage();
  const uint32_t last = m_im.codeCnt - 1;
  Put32(p + 136, b ? pl.code[last].firstPage / P : kNoPlace);
  Put32(p + 140, b ? pl.code[last].lastPage / P : kNoPlace);
  for (uint32_t k = 0; k < 20; ++k) {
    const uint32_t img = k + 1;
    if (img >= m_im.codeCnt || int(img) == u || (b && img == last)) continue;
    const MtkImFile::Region& r = pl.code[img];
    const uint32_t rsv = m_im.image[img].rsvBlkCnt;
    uint8_t* e = p + (k < 10 ? 8 + 12 * k : 24 + 12 * k);
    Put32(e, r.firstPage / P);
    Put32(e + 4, r.lastPage / P);
    Put32(e + 8, rsv ? r.firstPage / P + rsv - 1 : r.lastPage / P);
  }
  uint32_t sum = 0;
  for (int w = 0; w < 67; ++w) sum += Get32(p + 4 * w);
  Put32(p + 268, sum);
}

// Table page t of code image u's mapping table: entry i the position of
// logical block startBlk + t x M / 4 + i + 1, for the image's blkCnt
// entries (the last one that of the block behind the image).
void BBMgr_MTK_WCT_V310::MakeMappingTablePage(uint8_t* p, int d, uint32_t image, uint32_t tablePage) const {
  const MtkImFile::Image& im = m_im.image[image];
  const uint32_t per = m_mainarea_sz_bytes / 4;
  const uint64_t first = uint64_t(tablePage) * per;
  const std::vector<uint32_t>& pos = m_place[d].blkPos;
  for (uint64_t i = 0; i < per && first + i < im.blkCnt; ++i) {
    const uint64_t l = im.startBlk + first + i + 1;
    Put32(p + 4 * i, l < pos.size() ? pos[size_t(l)] : kNoPlace);
  }
}

// Page-check scan: both checks read the block indicator of page 0, against
// the erased value (check 0) and the re-mark value (check 1).
int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* mask) {
  const uint16_t bi = m_goodBi[unsigned(index) & 1u];
  page = index < 0 ? 0 : index / 2;
  if (m_dev_word_size == 1) {
    expected[kBiOffset] = bi & 0xFF;
    expected[kBiOffset + 1] = bi >> 8;
    mask[kBiOffset] = mask[kBiOffset + 1] = 0xFF00;
  } else if (m_dev_word_size == 2) {
    expected[kBiOffset / 2] = bi;
    mask[kBiOffset / 2] = 0;
  } else {
    BBRaise(553, __LINE__, kFile, "Unsupported data width");
  }
  // A factory-bad block keeps its indicator erased: its own mark tells.
  uint32_t w;
  if (MarkWord(w)) {
    expected[w] = m_dev_word_size == 1 ? 0x00FF : 0xFFFF;
    mask[w] = m_dev_word_size == 1 ? 0xFF00 : 0;
  }
  return 0;
}

// A DUT's bit: its indicator differs (on x8 both bytes must differ). Only
// the low byte is returned: the high byte would end the core's scan.
int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int index, int block, uint16_t* readData) {
  if (block < 0 || uint32_t(block) >= m_dev_blocks || uint32_t(block) >= m_biFlag[unsigned(index) & 1u].size())
    BBRaise(553, __LINE__, kFile, "Parament Error");
  uint32_t v;
  if (m_dev_word_size == 1) v = readData[kBiOffset] & readData[kBiOffset + 1];
  else if (m_dev_word_size == 2) v = readData[kBiOffset / 2];
  else BBRaise(553, __LINE__, kFile, "Unsupported data width");
  m_biFlag[unsigned(index) & 1u][block] = uint8_t(v);
  uint32_t w;
  if ((index & 1) == 0 && block < int(m_markBad.size()) && MarkWord(w)) m_markBad[block] = uint8_t(readData[w] & 0x0F);
  return int(v & 0xFF);
}

// From the top of each active socket's device down: the first block whose
// indicator is erased makes the socket fresh, the first carrying the
// re-mark makes it re-marked (and that block good). Only a job of re-marked
// devices takes the indicators as its bad-block table; re-marked devices
// among fresh ones are refused.
int BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* scanTable) {
  if (m_biFlag[0].size() != m_dev_blocks || m_markBad.size() != m_dev_blocks) return 0;
  // A block the device marks bad differs from both indicator values: it is
  // passed over by the search below and stays bad in the table.
  for (uint32_t b = 0; b < m_dev_blocks; ++b) {
    m_biFlag[0][b] |= m_markBad[b];
    m_biFlag[1][b] |= m_markBad[b];
  }
  unsigned fresh = 0, remarked = 0, lost = 0, active = 0;
  for (int i = 0; i < kDuts; ++i) {
    const int socket = int(SocketNumChange(uint32_t(i) + 1));
    if (m_flashapi_p->SocketStateGet(socket) != 1) {
      dbgprintf("Socket %d is not active !\n", socket);
      continue;
    }
    active |= 1u << i;
    bool found = false;
    for (uint32_t b = m_dev_blocks; b-- > 0 && !found;) {
      if (!(m_biFlag[0][b] & (1u << i))) {
        fresh |= 1u << i, found = true;
      } else if (!(m_biFlag[1][b] & (1u << i))) {
        remarked |= 1u << i, found = true;
        m_biFlag[0][b] &= uint8_t(~(1u << i));
      }
    }
    if (!found) {
      lost |= 1u << i;
      char text[96];
      std::snprintf(text, sizeof text, "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                    socket);
      m_flashapi_p->EvtLogWrite(text);
    }
  }
  const int result = !fresh && !lost;
  if (result) std::memcpy(scanTable, m_biFlag[0].data(), m_dev_blocks);
  if (fresh && remarked) {
    char text[64];
    std::snprintf(text, sizeof text, "BYTE %d will to disable re-program ones\n", int(remarked));
    m_flashapi_p->EvtLogWrite(text);
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::PROGRAM, uint8_t(remarked), 0, 1) == 0) dbgprintf("Exception\n ");
  }
  for (int i = 0; i < kDuts; ++i)
    if ((active & (1u << i)) && !((fresh | remarked | lost) & (1u << i)))
      dbgprintf("we are exception here,Exception of disable re-program socket %d\n", i);
  m_notAllRemarked = !result;
  return result;
}

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style V310", 0xE8, BBMgr_MTK_WCT_V310::Construct);
