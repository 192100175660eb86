// "Skip MPF BTSS": QMP-16 partitions with a bad-block list and a status
// record in the first four pages of block 0. Block 0 and the first Length
// blocks of each partition are selected; each partition skips its bad
// blocks. Per socket, pages 0..2 of block 0 carry the list page and page 3
// the "STAT" page, both built in the host work space after every scan.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/BtssCodes.h"
#include "bbm/schemes/mpf_ecc/QmpPlain.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kListed = 1020;  // block numbers that fit in the list page's main area
constexpr uint32_t kStatCrcAt = 2020;
}  // namespace

class BBMgr_MPF_BTTS : public BBMgr_QmpPlain {
 public:
  using BBMgr_QmpPlain::BBMgr_QmpPlain;
  ~BBMgr_MPF_BTTS() override { dbgprintf("BBMgr_MPF_BTTS: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MPF_BTTS>(params); }

  void Initialize() override {
    RequirePage2k(__LINE__, kFile);
    BadBlockMgr::Initialize();
    PartitionsAllocate(kPartitions);
    for (uint32_t i = 0; i < m_num_parts; ++i) {
      PartitionRead(i);
      char name[40];
      std::snprintf(name, sizeof name, "QMP Partition %u Attribute", i + 1);
      SFValueGetPrivate(name, &m_part_attr[i], __LINE__, kFile);  // kept; no effect
    }
    RefuseEndAtDevice();
    RequireInDevice();
    RequireSound();
    // Block 0 and each partition's data blocks; nothing else.
    SelectDataOnly(0);
    void* ws = nullptr;
    m_ws_size = m_flashapi_p->WorkSpaceGet(&ws);
    m_ws_p = static_cast<uint8_t*>(ws);
    // Two pages per socket.
    if (!m_ws_p || m_ws_size < 2u * kDuts * m_page_sz_bytes)
      BBRaise(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
    MapsAllocate();
    if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "Out of memory for the BCH-8 tables");
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block == 0 && page < 4) {
      mode = DATA_MODE_E(1);
      for (int s = 0; s < kDuts; ++s) data[s] = m_ws_p + (2u * s + (page == 3 ? 1 : 0)) * m_page_sz_bytes;
    }
    DropUnmapped(block, mode, data);
  }

  int BadBlocksReadNotify() override {
    int r = BBMgr_QmpPlain::BadBlocksReadNotify();
    // Block 0 carries the pages even where no partition holds it.
    for (int s = 0; s < kDuts; ++s)
      if (Map(s) && Map(s)[0] == BBBlockMaps::kUnmapped) Map(s)[0] = 0;
    std::memset(m_ws_p, 0xFF, 2u * kDuts * m_page_sz_bytes);
    for (int s = 0; s < kDuts; ++s) {
      uint32_t n = m_bad_blk_listed[s];
      if (n > kListed) {
        char text[96];
        std::snprintf(text, sizeof text, "Too many bad blocks for the block 0 list (%u) on DUT%u \n", n,
                      SocketNumChange(static_cast<uint32_t>(s) + 1));
        if (SocketFail(s, text) == 0) r = 1;
        n = kListed;
      }
      BuildList(s, n, m_ws_p + 2u * s * m_page_sz_bytes);
      BuildStat(n, m_ws_p + (2u * s + 1) * m_page_sz_bytes);
    }
    return r;
  }

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }

 private:
  static void Be16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  // The CRC low byte first.
  static void PutCrc(uint8_t* page, uint32_t len) {
    const uint16_t c = btss::Crc16(page, len);
    page[len] = static_cast<uint8_t>(c);
    page[len + 1] = static_cast<uint8_t>(c >> 8);
  }
  // List page: BA DD B1 0C, the count and the block numbers (low 16 bits)
  // big-endian, the CRC over all that.
  void BuildList(int s, uint32_t n, uint8_t* page) {
    static const uint8_t kMagic[4] = {0xBA, 0xDD, 0xB1, 0x0C};
    std::memcpy(page, kMagic, 4);
    Be16(page + 4, n);
    for (uint32_t k = 0; k < n; ++k) Be16(page + 6 + 2 * k, m_bad_blk_list[s][k].block);
    PutCrc(page, 6 + 2 * n);
    Parity(page);
  }
  // Status page: "STAT", the count big-endian, 00 01 00 01, six zero bytes,
  // four zero bytes at 1266 and the CRC of bytes 0..2019.
  void BuildStat(uint32_t n, uint8_t* page) {
    static const uint8_t kHead[16] = {'S', 'T', 'A', 'T', 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(page, kHead, sizeof kHead);
    Be16(page + 4, n);
    std::memset(page + 1266, 0, 4);
    PutCrc(page, kStatCrcAt);
    Parity(page);
  }
  // BCH-8 of main sector i at spare 4 + 14i, over the finished main area.
  void Parity(uint8_t* page) const {
    for (uint32_t i = 0; i < 4; ++i)
      m_bch.Sector(page + btss::Bch8::kSector * i, page + m_mainarea_sz_bytes + 4 + 14 * i);
  }

  uint32_t m_part_attr[kPartitions] = {};
  uint32_t m_ws_size = 0;
  uint8_t* m_ws_p = nullptr;
  btss::Bch8 m_bch;
};

BB_SCHEME_REGISTER("Skip MPF BTSS", 0xED, BBMgr_MPF_BTTS::Construct);
