// "Skip_MX51": the i.MX51 boot area (4 pages in each of the socket's four
// highest good blocks) with three more header words and the controller's
// t = 8 BCH code on its first two 538-byte chunks, the socket's bad blocks on
// the "BADT" page the boot structure names, and a special mark array from
// the job's settings. Pages of 4096 + 224 bytes only.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/ImxBootArea.h"
#include "bbm/schemes/bbt/ecc/Imx51Bch.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kChunk = 538;
constexpr uint32_t kMarkEntries = 200;
}  // namespace

class BBMgr_Skip_MX51 : public ImxBootArea {
 public:
  BBMgr_Skip_MX51(BB_SCHEME_CTOR_PARAMS) : ImxBootArea(BB_SCHEME_CTOR_ARGS, Variant{"Skip_MX51", 4, 26}) {
    // "Bad Block Marker Offset" 0, 2, 3: the mark at spare byte 0, 96, 183.
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) && (v == 0 || v == 2 || v == 3)) {
      if (m_page_size != 4096) BBRaise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
      m_bb_mark_offset = v == 0 ? 0 : v == 2 ? 96 : 183;
    }
    dbgprintf("page pattern: %u + %u\n", m_main_bytes, m_spare_bytes);
  }
  ~BBMgr_Skip_MX51() override {
    dbgprintf("BBMgr_Skip_MX51: dtor\n");
    for (auto& b : m_page_buf) {
      if (b) m_flashapi_p->MemFree(b);
      b = nullptr;
    }
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MX51>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_main_bytes != 4096 || m_spare_bytes != 224) {
      dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
      BBRaise(40, __LINE__, kFile, nullptr);
    }
    if (!m_bch.Ready() && !m_bch.Init()) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    AreaInitialize();
    BadtBlockFind();
    MarkArrayBuild();
    for (auto& b : m_page_buf) {
      if (!b) b = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_bytes));
      if (!b) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    }
    // The image's BADT page is checked once here, so that a socket it cannot
    // serve fails at the power-up rather than in the middle of programming.
    m_badt_image_ok = true;
    if (m_badt_blk < BootFirst()) {
      const uint64_t at = uint64_t(m_badt_blk) * m_block_bytes;
      void* dst = m_page_buf[0];
      if (at > 0xFFFFFFFFu || m_flashapi_p->ImageDataRead(uint32_t(at), &dst, m_page_bytes) < m_page_bytes || !dst)
        BBRaise(552, __LINE__, kFile, "The image holds no BADT page at block %u", m_badt_blk);
      m_badt_image_ok = imxboot::BadtSignature(static_cast<const uint8_t*>(dst));
    }
  }

  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    ImxBootArea::PageDataGet(block, page, mode, data, info);
    if (block != m_badt_blk || block >= BootFirst() || page != 0) return;
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) {
      // A socket without bad blocks gets the image's page as it is.
      if (m_bad_blk_listed[s] == 0) {
        data[s] = const_cast<uint8_t*>(image);
        continue;
      }
      imxboot::BuildBadtPage(image, m_page_bytes, m_bad_blk_list[s], m_bad_blk_listed[s], m_bch, m_page_buf[s]);
      data[s] = m_page_buf[s];
    }
  }

 protected:
  void SelectBlocks() override {
    // Nothing from N - max - 3 to N - 5, the top three blocks on; the host
    // keeps its own choice for the others.
    const uint32_t n = m_dev_blocks;
    HostSelect(n - m_blk_bad_max - 3, n - kAreaBlocks, 0);
    HostSelect(n - 3, n, 1);
  }
  [[noreturn]] void SignatureWrong() override {
    m_flashapi_p->EvtLogWrite("Wrong DPS Signature in data file");
    dbgprintf("Wrong DPS Signature.\n");
    BBRaise(40, __LINE__, kFile, nullptr);
  }
  void FinishCopy(int /*dut*/, uint8_t* copy) override {
    // Header bytes 40..43 = 02 00 00 CB, 56..59 and 60..63 the word 1.
    static const uint8_t kWords[3][4] = {{0x02, 0x00, 0x00, 0xCB}, {0x01, 0, 0, 0}, {0x01, 0, 0, 0}};
    std::memcpy(copy + 40, kWords[0], 4);
    std::memcpy(copy + 56, kWords[1], 4);
    std::memcpy(copy + 60, kWords[2], 4);
    // Chunks 0 and 1 (538 bytes each): the first 14 code bytes over bytes
    // 0..523 at 524..537.
    for (uint32_t c = 0; c < 2; ++c) m_bch.EncodeKept(copy + c * kChunk, copy + c * kChunk + imxboot::kBadtCoded);
  }
  const char* SocketCheck(int dut, char* text, size_t len) override {
    if (m_badt_blk >= BootFirst() || m_bad_blk_listed[dut] == 0) return nullptr;
    const uint32_t socket = SocketNumChange(uint32_t(dut) + 1);
    if (!m_badt_image_ok) {
      std::snprintf(text, len, "BBT Signature is not correct in SKT%u", socket);
      return text;
    }
    if (m_bad_blk_listed[dut] > imxboot::kBadtMaxBlocks) {
      std::snprintf(text, len, "Too many bad blocks (%u) for the BADT page on SKT%u", m_bad_blk_listed[dut], socket);
      return text;
    }
    return nullptr;
  }

 private:
  // The block of the last entry before the first zero one names the BADT
  // page (a later such pair replaces an earlier one).
  void BadtBlockFind() {
    bool found = false;
    for (uint32_t j = 1; j < imxboot::kEntries; ++j)
      if (m_boot_entry[j].block == 0 && m_boot_entry[j - 1].block != 0) {
        m_badt_blk = m_boot_entry[j - 1].block;
        found = true;
      }
    if (!found) BBRaise(552, __LINE__, kFile, "The boot structure names no BADT block");
    if (!(m_badt_blk < ForwardEnd() || (m_badt_blk >= BootFirst() && m_badt_blk < m_dev_blocks)))
      BBRaise(552, __LINE__, kFile, "The BADT block %u has no place on the device", m_badt_blk);
  }
  void MarkArrayBuild() {
    if (m_special_bbmark_p) return;
    uint32_t valid = 0, offset = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    // The last entry is the end code.
    if (valid != 0 && offset >= kMarkEntries - 1)
      BBRaise(553, __LINE__, kFile, "Invalid setting for \"Bad Block Marker Offset\": %u", offset);
    uint16_t code;
    if (m_dev_width == 8)
      code = SBM_LOBYTE_ALL;
    else if (m_dev_width == 16)
      code = SBM_WORD_ALL;
    else
      BBRaise(553, __LINE__, kFile, "device data width specified neither 16 nor 8!?");
    m_special_bbmark_p = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(kMarkEntries * sizeof(uint16_t)));
    if (!m_special_bbmark_p) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    for (uint32_t i = 0; i < kMarkEntries; ++i) m_special_bbmark_p[i] = SBM_NONE;
    m_special_bbmark_p[kMarkEntries - 1] = SBM_END;
    m_special_bbmark_p[0] = code;
    if (m_page_size == (m_dev_width == 8 ? 512u : 256u)) m_special_bbmark_p[5] = code;
    if (valid != 0) m_special_bbmark_p[offset] = code;
  }

  uint16_t* m_special_bbmark_p = nullptr;
  uint32_t m_badt_blk = 0;
  uint8_t* m_page_buf[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  bool m_badt_image_ok = true;
  Imx51Bch m_bch{Imx51Bch::kT8};
};

BB_SCHEME_REGISTER("Skip_MX51", 0xB1, BBMgr_Skip_MX51::Construct);
