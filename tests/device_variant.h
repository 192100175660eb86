// A test device definition: the module's device with another data bus or
// page geometry, the same 1024 blocks of 64 pages; sizes and sector
// addresses in bus words. Rebuild() puts the module's object in place for
// it, after Start() and before the first Initialize, as if the module were
// built for it; Geometry() is the simulated devices' geometry to match.
#pragma once
#include <new>
#include <vector>

#include "test_stdnand_program_rig.h"

namespace jobrig {

struct DeviceVariant {
  DEVPARMS parms;
  StdNandParamsPins params;
  std::vector<DEVSECTORS> sects;
  sim::NandGeometry geo;
  DeviceVariant(uint32_t busWidth, uint32_t mainBytes, uint32_t spareBytes)
      : parms(*DeviceParmsGet()), params(*DeviceAlgParamsGet()), sects(kDevBlocks) {
    geo.mainBytes = mainBytes;
    geo.spareBytes = spareBytes;
    geo.busWidth = busWidth;
    const uint32_t word = busWidth / 8;
    const uint32_t blockWords = (mainBytes + spareBytes) / word * kPages;
    parms.DataWidth = busWidth;
    parms.DevSize = kDevBlocks * blockWords;
    params.MainSize = mainBytes / word;
    params.SpareSize = spareBytes / word;
    for (uint32_t i = 0; i < kDevBlocks; ++i) sects[i] = DEVSECTORS{i * blockWords, i * blockWords + blockWords - 1};
  }
  const sim::NandGeometry& Geometry() const { return geo; }
  void Rebuild(Rig& rig, bool use8BitMarking = false) {
    StdNand* alg = rig.Alg();
    alg->~StdNand();
    ::new (alg) StdNand(&parms, DevicePinsGet(), sects.data(), &params, nullptr, nullptr, 0, 0, 0, 0, 0,
                        use8BitMarking);
    static_cast<FlashAlg*>(alg)->ProgApiPtrSet(&rig.Host());
  }
};

}  // namespace jobrig
