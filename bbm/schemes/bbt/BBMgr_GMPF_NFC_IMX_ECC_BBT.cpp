// "Generic MPF NFC_IMX_ECC & BBT": the NFC Hamming member whose table page
// comes from the image. Page 0 of the image's last logical block must start
// "Bbt0", 01, FF; each socket's page is that page with bytes 0 .. P + 10
// rebuilt (its own stream, signature, codes) and the image's bytes from
// P + 11 on. Only the main copy, on the table partition's highest good
// block, programmed first; every partition's data from its start.
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/NfcHammingMember.h"
#include "platform/ose.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public NfcHammingMember {
 public:
  using NfcHammingMember::NfcHammingMember;
  ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX_ECC_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(p); }

  void Initialize() override {
    GmpfNfcFrame::Initialize();
    // The image's table page is checked before anything is programmed where
    // the host serves it here; else when the table block, programmed before
    // all others, asks for it.
    const uint64_t off = uint64_t(m_dev_blocks - 1) * m_pages_per_blk * m_page_sz_bytes;
    void* buf = m_page_buf[0];
    if (off <= 0xFFFFFFFFu && m_flashapi_p->ImageDataRead(uint32_t(off), &buf, m_page_sz_bytes) == m_page_sz_bytes &&
        buf)
      CheckImagePage(static_cast<const uint8_t*>(buf));
  }
  uint32_t GetPreProgBlock(uint32_t /*index*/, uint32_t* phys) override {
    const uint32_t b = m_dev_blocks - 1;
    BlockNumTranslate(b, phys);
    Log("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %u ", b);
    return b;
  }

 protected:
  const Member& Config() const override {
    static const Member x8 = Make(512), x16 = Make(256);
    return P() == 512 ? x8 : x16;
  }
  void StartTablePage(uint8_t* page, const uint8_t* image) override {
    if (!image) BBRaise(552, __LINE__, BB_SRC_FILE, "Bbt0 Signature not found in image.bin");
    CheckImagePage(image);
    std::memcpy(page, image, m_page_sz_bytes);
    // The image's stream and codes are not kept.
    std::memset(page, 0xFF, P() + 11);
  }

 private:
  void CheckImagePage(const uint8_t* page) {
    static const uint8_t kSig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};  // "Bbt0", version 1, 0xFF
    if (std::memcmp(page, kSig, sizeof kSig) == 0) return;
    Log("BB-TABLE not found in image.bin - %d", 0);
    BBRaise(552, __LINE__, BB_SRC_FILE, "Bbt0 Signature not found in image.bin");
  }
  static Member Make(uint32_t p) {
    Member m = HammingRow(BB_SOURCE, "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", p);
    m.mirrorBuilt = false;
    m.dataFromStart = true;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC_IMX_ECC & BBT", 0xAD, BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);
