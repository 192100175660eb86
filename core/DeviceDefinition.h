// Geometry and tables of the one NAND type this module programs.
#pragma once
#include <cstdint>
#include "core/DeviceTypes.h"

constexpr uint32_t kDevBlocks = 1024;
constexpr uint32_t kDevPagesPerBlock = 64;
constexpr uint32_t kDevMainBytes = 2048;
constexpr uint32_t kDevSpareBytes = 64;
constexpr uint32_t kDevPageBytes = kDevMainBytes + kDevSpareBytes;
constexpr uint32_t kDevBlockBytes = kDevPageBytes * kDevPagesPerBlock;  // 0x21000
constexpr uint16_t kDevNumPins = 63;
constexpr uint8_t kDevMfgId = 0x01;
constexpr uint8_t kDevDevId = 0xA1;
// Socket adapter of this device; it needs the spare-enable pin on 0xA9.
constexpr uint32_t kAdapterW811 = 811;

DEVPARMS* DeviceParmsGet();
DEVPINS* DevicePinsGet();
DEVSECTORS* DeviceSectorsGet();
StdNandParamsPins* DeviceAlgParamsGet();
