// "MTK WCT/SE2/CS5 Style V306": the WCT layout for images whose last code
// partition may be a B-image, with a U-image before it, FMD 5 partitions
// whose placement rotates by one block, and ex-header pages patched on each
// block's own image bytes.
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/BBMgr_MTK_WCT.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}  // namespace

class BBMgr_MTK_WCT_V306 : public BBMgr_MTK_WCT {
 public:
  BBMgr_MTK_WCT_V306(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK_WCT(BB_SCHEME_CTOR_ARGS, true) { m_ex_one_piece = true; }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK_WCT_V306>(params); }

  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    // Replacement records exist only with an FMD 5 file system.
    if (m_fmd_version == kFmd5 && m_has_fs)
      for (auto& recs : m_remap_rec) recs.clear();
  }

 protected:
  uint32_t CodePartsBeforeSearch(uint32_t maxParts) const override { return maxParts; }

  void CheckImageKinds() override {
    m_uimage_idx = -1;
    if ((m_Feature & 3) != 1) return;
    const uint32_t last = m_num_code_partitions - 1;
    for (uint32_t i = 0; i < last; ++i) {
      if (m_dwPartitionAttribute[i] & kBImage) BBRaise(553, __LINE__, kFile, "B-Image is not the last code image");
      if (!(m_dwPartitionAttribute[i] & kUImage)) continue;
      if (!(m_dwPartitionAttribute[last] & kBImage))
        BBRaise(553, __LINE__, kFile, "U-Image is not the last code image");
      if (m_uimage_idx < 0) m_uimage_idx = int(i);
    }
  }

  bool LastIsSpecial() const override {
    return m_num_code_partitions && (m_dwPartitionAttribute[m_num_code_partitions - 1] & kBImage);
  }
  int UImageIndex() const override { return m_uimage_idx; }
  uint32_t TableBits() const override { return (m_Feature & 3) == 1 ? kTable | kRotate : kTable; }

  // Each block of the partition takes the place of the one after it, the
  // last that of its start.
  bool RotatePlaced(int d, int p) override {
    const uint32_t start = m_dwPartitionStartBlock[p], size = m_dwPartitionSize[p];
    if (!(m_dwPartitionAttribute[p] & kRotate) || size < 2) return false;
    for (uint32_t* t : {m_blk_map[d], m_list_index[d]}) {
      const uint32_t first = t[start];
      std::memmove(t + start, t + start + 1, (size - 1) * sizeof *t);
      t[start + size - 1] = first;
    }
    return true;
  }

  // U-image start and last block, then those of the B-image; 0xFF halves
  // where there is none.
  void SpaceSlot(int d, uint32_t limit, uint8_t* slot) const override {
    std::memset(slot, 0xFF, 16);
    if (m_uimage_idx >= 0 && uint32_t(m_uimage_idx) < limit) {
      MtkPutLe32(slot, Value(d, m_dwPartitionStartBlock[m_uimage_idx]));
      MtkPutLe32(slot + 4, Value(d, LastBlock(m_uimage_idx)));
    }
    const uint32_t last = m_num_code_partitions - 1;
    if (m_dwPartitionAttribute[last] & kBImage) {
      MtkPutLe32(slot + 8, Value(d, m_dwPartitionStartBlock[last]));
      MtkPutLe32(slot + 12, Value(d, LastBlock(last)));
    }
  }

  uint32_t ExHeaderSource(uint32_t block) const override { return block; }

 private:
  int m_uimage_idx = -1;
};

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style V306", 0xB9, BBMgr_MTK_WCT_V306::Construct);
