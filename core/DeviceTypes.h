// Device description records. Layouts are part of the host interface:
// every field is a plain integer in the controller's (big-endian) order,
// so the records are laid out as the host reads them on the target.
#pragma once
#include <cstdint>

struct DEVPARMS {
  uint32_t HostField0;
  uint32_t AdapterNum;
  uint8_t HostField8;
  uint8_t HostField9;
  uint16_t MfgId;
  uint16_t DevId;
  uint8_t DataWidth;
  uint8_t Pad15;
  uint32_t DevSize;
  uint32_t NumSectors;
  uint16_t NumPins;
  uint16_t Supply1;
  uint16_t Supply2;
  uint16_t Supply3;
  uint32_t HostField32;
  uint32_t EraseBusyPoll;
  uint32_t ProgBusyPoll;
  uint32_t HostField44;
  uint32_t BBMarkPos;
  uint32_t Flags1;
  uint32_t Flags2;
  uint32_t Flags3;
  uint32_t HostFields64[5];
};

struct DEVPINS {
  uint32_t PinFunc;
  uint32_t PinType;
};

struct DEVSECTORS {
  uint32_t Start;
  uint32_t End;
};

struct StdNandParams {
  uint32_t DevBlocks;
  uint32_t ImgBlocks;
  uint32_t PagesPerBlock;
  uint32_t BlkBadMax;
  uint32_t MainSize;
  uint32_t SpareSize;
  uint32_t AleStyle;
  uint32_t ReadTimeout;
  uint32_t EraseTimeout;
};

struct StdNandParamsPins {
  uint32_t DevBlocks;
  uint32_t ImgBlocks;
  uint32_t PagesPerBlock;
  uint32_t BlkBadMax;
  uint32_t MainSize;
  uint32_t SpareSize;
  uint32_t AleStyle;
  uint32_t ReadTimeout;
  uint32_t EraseTimeout;
  uint32_t PinWE;
  uint32_t PinOE;
  uint32_t PinALE;
  uint32_t PinCLE;
  uint32_t PinCE;
  uint32_t PinSE;
  const char* BBTypeSFName;
  uint32_t BlockOffset;
  uint8_t Pad68;
  uint8_t WaitStates;
  uint8_t Pad70[2];
};

struct NAND_OTP_Item {
  uint32_t Sector;
  uint32_t Block;
  uint32_t Page;
  uint32_t Column;
};

struct NAND_OTP_Info {
  uint32_t NumItems;
  uint8_t EntryCmdLen;
  uint8_t EntryCmd[14];
  uint8_t Flags;  // bit 0: read/verify/blank check send ReadCmd2; bit 1: program sends ProgCmd2
  uint8_t ReadCmd2;
  uint8_t ProgCmd2;
  uint8_t Pad[14];
  const NAND_OTP_Item* Items;
};

struct NandDieInfo {
  uint32_t DevId;
  uint32_t PinCE;
  uint32_t FirstBlock;
  uint32_t LastBlock;
  uint8_t NotRead[16];
};

struct DEVSECTORGROUPS {
  uint32_t StartHi;
  uint32_t StartLo;
  uint32_t SectorSize;
  uint32_t SectorCount;
};

struct DEVPARMS_64;

// The image window the host hands to the paging operations.
struct ImagePageInfo {
  uint8_t* beg_data_p;
  uint8_t* end_data_p;  // last byte, inclusive
  uint32_t beg_addr;
  uint32_t start_sector;
  uint32_t num_sectors;
  uint32_t host20[2];
  uint32_t beg_addr_hi;
  uint32_t paging_type;  // 4: may be streamed
  uint32_t host36;
  uint32_t file_pos_hi;  // all ones: not given
  uint32_t file_pos_lo;
};

constexpr uint32_t kPagingTypeStream = 4;

#if defined(LM_TARGET_BUILD)
#include <cstddef>
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, MfgId) == 10 && offsetof(DEVPARMS, DataWidth) == 14, "DEVPARMS ids");
static_assert(offsetof(DEVPARMS, NumPins) == 24 && offsetof(DEVPARMS, EraseBusyPoll) == 36, "DEVPARMS");
static_assert(offsetof(DEVPARMS, BBMarkPos) == 48 && offsetof(DEVPARMS, Flags3) == 60, "DEVPARMS flags");
static_assert(sizeof(DEVPINS) == 8 && sizeof(DEVSECTORS) == 8, "pin and sector entries");
static_assert(sizeof(StdNandParamsPins) == 72, "StdNandParamsPins layout");
static_assert(offsetof(StdNandParamsPins, BBTypeSFName) == 60, "StdNandParamsPins name");
static_assert(offsetof(StdNandParamsPins, WaitStates) == 69, "StdNandParamsPins wait states");
static_assert(sizeof(StdNandParams) == 36, "StdNandParams layout");
static_assert(offsetof(NAND_OTP_Info, Items) == 36, "NAND_OTP_Info layout");
static_assert(sizeof(NAND_OTP_Item) == 16 && sizeof(NandDieInfo) == 32, "OTP item and die record");
static_assert(sizeof(ImagePageInfo) == 48, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, beg_addr_hi) == 28 && offsetof(ImagePageInfo, file_pos_lo) == 44,
              "ImagePageInfo fields");
#endif
