// Device definition of this load module: a 1-Gbit NAND with an 8-bit bus in
// a 63-ball FBGA (1024 blocks of 64 pages, 2048 + 64 bytes per page).
#include "core/DeviceDefinition.h"

#include "stdnand/StdNand.h"

namespace {

DEVPINS MakePin(uint32_t func, uint32_t type) { return DEVPINS{func, type}; }

struct PinTable {
  DEVPINS pins[kDevNumPins];
  PinTable() {
    for (auto& p : pins) p = MakePin(31, 0);  // not connected
    struct Ball {
      int ball;
      uint32_t func;
      uint32_t type;
    };
    static const Ball balls[] = {
        {1, 12, 1},    {2, 0xA5, 1},  {4, 0x100A0, 1}, {5, 0xA6, 4},  {6, 15, 1},
        {8, 0xA7, 4},  {9, 0xA4, 1},  {32, 0x20, 4},   {36, 1, 10},   {38, 0x21, 4},
        {40, 1, 10},   {41, 0x25, 4}, {42, 0x27, 4},   {43, 3, 11},   {44, 0x22, 4},
        {45, 0x23, 4}, {46, 0x24, 4}, {47, 0x26, 4},   {48, 3, 11},
    };
    for (const Ball& b : balls) pins[b.ball - 1] = MakePin(b.func, b.type);
  }
};

struct SectorTable {
  DEVSECTORS sects[kDevBlocks];
  SectorTable() {
    for (uint32_t i = 0; i < kDevBlocks; ++i) sects[i] = DEVSECTORS{i * kDevBlockBytes, i * kDevBlockBytes + kDevBlockBytes - 1};
  }
};

DEVPARMS _parms = {
    1,            // host field
    kAdapterW811, // AdapterNum
    100, 0,       // host fields
    0x01,         // MfgId
    0xA1,         // DevId
    8,            // DataWidth
    0,
    kDevBlocks * kDevBlockBytes,  // DevSize 138412032
    kDevBlocks,   // NumSectors
    kDevNumPins,  // NumPins
    180, 800, 175,  // supplies
    0,            // host field
    30000,        // EraseBusyPoll
    800,          // ProgBusyPoll
    3,            // host field
    0x8000,       // BBMarkPos: spare offset 0
    0x1,          // Flags1
    0x1,          // Flags2
    0,            // Flags3
    {0, 0, 0, 0, 0},
};

PinTable _pins;
SectorTable _sects;

StdNandParamsPins alg_params = {
    kDevBlocks, kDevBlocks, kDevPagesPerBlock, 20, kDevMainBytes, kDevSpareBytes,
    2,      // AleStyle
    3000,   // ReadTimeout
    5000,   // EraseTimeout
    0xA6, 0xA7, 0xA5, 0xA4, 8, 0xA9,
    nullptr,  // "Bad block handling type"
    0,        // BlockOffset
    0, 2, {0, 0},
};

}  // namespace

DEVPARMS* DeviceParmsGet() { return &_parms; }
DEVPINS* DevicePinsGet() { return _pins.pins; }
DEVSECTORS* DeviceSectorsGet() { return _sects.sects; }
StdNandParamsPins* DeviceAlgParamsGet() { return &alg_params; }

KVAlgorithm* AlgoCreate() {
  StdNand* obj = StdNand::CreateObj(&_parms, _pins.pins, _sects.sects, &alg_params, 0, 0, 0, 0, 0, false);
  return obj ? obj->KVView() : nullptr;
}
