// What the skip schemes share: a silent copy of the skip placement for the
// classes that do not derive from BBMgr_Skip, the zone placement, the
// block-0-in-place placement, the required-good-range scan check, the EFS
// region maps and the MLC page rules. The intermediate classes write no
// destructor line of their own, so each scheme's destructor chain reads as
// its own class followed by its named base.
#pragma once
#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"

// Host memory for a scheme's tables; raises `code` (545 or the family's) naming `what` when the host
// has none, so nothing goes on with a null table.
void* SkipHostAlloc(FlashProgAPI* api, uint32_t bytes, const char* what, uint16_t line, const char* file,
                    uint32_t code = 545);

// The mark offset the job's "Bad Block Marker Offset" asks for: the value 1
// selects `offset` on pages of 2048 main words (other pages: 553), anything
// else 0.
uint32_t SkipMarkerOffsetSetting(FlashProgAPI* api, uint32_t pageWords, uint32_t offset);

// The skip placement of "Skip Bad Blocks" for classes derived straight from
// BadBlockMgr: the logical block on the socket's next good block from 0,
// error 40 for any socket, active or not, that runs past the device.
class BBSkipCopy : public BadBlockMgr {
 public:
  BBSkipCopy(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);
};

// Fixed zones of 1024 physical blocks with 1000 logical blocks each, a bad
// block skipped inside its own zone only. extraFirst: logical block 0 is an
// extra block of zone 0 (1001 there). zoneLimit: a socket with more listed
// bad blocks in one zone fails.
class BBZoneSkip : public BadBlockMgr {
 public:
  static constexpr uint32_t kZoneBlocks = 1024;
  static constexpr uint32_t kZoneLogical = 1000;
  static constexpr uint32_t kZoneSpares = kZoneBlocks - kZoneLogical;

  BBZoneSkip(BB_SCHEME_CTOR_PARAMS, bool extraFirst, uint32_t zoneLimit)
      : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_extra_first(extraFirst), m_zone_limit(zoneLimit) {}

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int BadBlocksReadNotify() override;

 protected:
  uint16_t m_zones = 0;

 private:
  const bool m_extra_first;
  const uint32_t m_zone_limit;
};

// Logical block 0 always on physical block 0; the rest skip as "Skip Bad
// Blocks". The scan check is the base one with block 0 either refused or
// accepted; an accepted bad block 0 is left as it is on its socket: no image
// data (a page for some sockets only, which the Zephyr-Feed road cannot
// stream) and no erase.
class BBBlock0Fixed : public BBMgr_Skip {
 public:
  BBBlock0Fixed(BB_SCHEME_CTOR_PARAMS, bool acceptBadBlock0)
      : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_accept_bad0(acceptBadBlock0) {}

  using BBMgr_Skip::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override;
  int BadBlocksReadNotify() override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    return block == 0 && (m_bad0_duts & (1u << dut)) ? "block 0 stays in place, and is bad" : nullptr;
  }

 private:
  const bool m_accept_bad0;
  uint8_t m_bad0_duts = 0;  // sockets whose accepted block 0 is bad
};

// Blocks [m_rgb_start, m_rgb_start + m_rgb_count) must be good: a bad one
// fails its socket while the scan reports it and is not listed.
class BBRequiredGood : public BBSkipCopy {
 public:
  BBRequiredGood(BB_SCHEME_CTOR_PARAMS, const char* className)
      : BBSkipCopy(BB_SCHEME_CTOR_ARGS), m_class(className) {}

  int ReportBadBlock(uint16_t dutMask, uint32_t block) override;

 protected:
  // The spare-area check both schemes make after the base Initialize.
  void LargePageRequire();
  uint32_t m_rgb_start = 0;
  uint32_t m_rgb_count = 0;

 private:
  const char* m_class;
};

// Boot/code region from physical block 0, file-system region from a fixed
// device block, each socket mapped through its own table.
class BBEfsBase : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

  BBEfsBase(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS) {}
  ~BBEfsBase() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  int BadBlocksReadNotify() override;
  // A socket without a block for this logical block gets no data, and the
  // gap is not read, so an unmapped entry never addresses the device.
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  // Image blocks between the boot/code partition and the image's file
  // system: the layout's padding, not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block < m_boot_size || block >= m_img_fs_start) return false;
    *rule = {m_img_fs_start - 1, "EFS padding before the file system"};
    return true;
  }
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;

 protected:
  // The scheme's own post-scan test of one socket: a message, or null.
  virtual const char* SocketCheck(int dut, char* text, size_t len) = 0;
  // The logical blocks between the boot region and the image FS start go
  // on the good blocks that follow the boot region.
  virtual bool FillsGap() const { return false; }
  // The check the plain and skip EFS schemes share: bad blocks up to the
  // device FS start must fit in the padding.
  const char* PaddingCheck(int dut, char* text, size_t len);
  void MapBlocks();

  uint32_t m_img_fs_start = 1023;
  uint32_t m_dev_fs_start = 1023;
  uint32_t m_fs_padding = 0;
  uint32_t m_boot_size = 900;
  const char* m_setting_dev_fs = "EFS: Device Start block";
  const char* m_setting_img_fs = "EFS: Image Start block";
  const char* m_setting_boot = "EFS: Boot/Code Partition Size";
  uint32_t* m_blk_map[kDuts] = {nullptr, nullptr, nullptr, nullptr};

 private:
  bool Unmapped(uint32_t block, uint16_t duts) const;
  // A socket with a logical block left without a block (the file system run
  // past the device, a skip gap past the device FS start) fails alone when
  // the image holds data for it. 1 when the host would not go on.
  int UnplacedData();
  uint8_t* m_page = nullptr;  // one page, for reading the image
};

// Skip placement that leaves pages without data where the scheme's page rule
// says so (mode 0, every pointer null); reads still read every page.
class BBSkipMLCBase : public BBSkipCopy {
 public:
  BBSkipMLCBase(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

 protected:
  virtual bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) = 0;
  // The pages the page rule leaves out of placed blocks stay erased.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= NumBlocksProgGet()) return false;
    *rule = {block, "pages the MLC page rule leaves erased"};
    return true;
  }
};

// The fixed rule of "Skip bad blocks MLC2", MLC4 and MLC5: logical block 0,
// pages 4 to 9, 126 and 127.
class BBSkipMLC2Rule : public BBSkipMLCBase {
 public:
  BBSkipMLC2Rule(BB_SCHEME_CTOR_PARAMS) : BBSkipMLCBase(BB_SCHEME_CTOR_ARGS) {}

 protected:
  bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t*) override {
    return block == 0 && ((page >= 4 && page <= 9) || page == 126 || page == 127);
  }
};
