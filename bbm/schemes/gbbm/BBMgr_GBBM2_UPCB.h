// "Samsung GBBM2_UPCB": the GBBM2 design for images that carry the control
// blocks' content: on 1024- and 2048-word pages the first page of each
// control block keeps the image's last two sectors and chunks, the LPCB's
// image page may come from the image's last device block, and read jobs
// cover the control blocks.
#pragma once
#include "bbm/schemes/gbbm/GbbmFrame.h"

class BBMgr_GBBM2_UPCB : public GbbmFrame {
 public:
  explicit BBMgr_GBBM2_UPCB(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS, Design{2, 1, 5, true}) {}
  ~BBMgr_GBBM2_UPCB() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_GBBM2_UPCB>(params); }

  uint32_t NumBlocksReadGet() override { return m_user_blks + 3; }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
  // Slot 46: the image page of any block of the image area, inside the
  // window or read from the host into the scheme's own page buffer (valid
  // until the next call). 40 beyond the image area or the block, or when the
  // host cannot serve the page.
  virtual void PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info);

  uint32_t LpcbLocation() const { return m_LPCB_Location; }
  static const char* const m_LPCB_location_str;

 private:
  void ReadSettingsAfterAreas() override;
  void ReadSettingsLast() override;
  void SpecialSpare(int s, uint8_t* page) override;
  // The page at image byte `offset` when it lies wholly in the window.
  uint8_t* WindowPage(uint64_t offset, const ImagePageInfo& info) const;

  uint32_t m_LPCB_Location = 0;  // 0: logical block after UPCB#2, 1 and 2: the image's last device block
};
