// "Skip with Partition style" for OMAP boot (0x78): the SMP layout with 16
// partitions and no mark array, every block of partition 1 but its last
// carrying a copy of the image's block 0 (spare areas included), so that
// the boot ROM finds one whichever of the first blocks are bad. Without the
// copies (0x95) partition 1 is an ordinary partition.
#pragma once
#include "bbm/schemes/mpf/BBMgr_Skip_Partition.h"

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipMPF {
 public:
  static constexpr uint32_t kOmapPartitions = 16;

  BBMgr_SkipMPF_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMPF(BB_SCHEME_CTOR_ARGS) {
    m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
    m_max_partitions = kOmapPartitions;
    m_dtor_text = nullptr;
  }
  ~BBMgr_SkipMPF_OMAP() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SkipMPF_OMAP>(params); }

  void Initialize() override;
  // The boot copy is taken again at every power-up: the scheme's Initialize
  // runs for the first job only, and a later job's image must not be
  // programmed from the first one's.
  int BadBlocksReadNotify() override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int HasSpecialBBmark() override { return 0; }
  // Partition 1's blocks after block 0 hold the boot block's copies.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!m_boot_copies || m_num_parts == 0 || block == 0 || block > Part(0).end) return false;
    *rule = {Part(0).end, "copies of boot block 0 take their place"};
    return true;
  }

 protected:
  // Copies into partition 1 (false: an ordinary partition 1).
  bool m_boot_copies = true;

 private:
  void BootBlockRead();

  uint8_t* m_boot_buf_p = nullptr;  // host work space: the image's block 0
  uint32_t m_page_bytes = 0;
};
