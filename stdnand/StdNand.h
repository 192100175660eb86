// The NAND programming algorithm: one object per module, driving up to four
// devices through the FPGA NAND engine and the job's bad-block scheme.
#pragma once
#include "core/FlashAlg64.h"

class BadBlockMgr;
class NANDHardwareAPI;

class StdNand : public FlashAlg64 {
 public:
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
          uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5,
          bool use8BitBBMarking);
  ~StdNand() override;

  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                            StdNandParamsPins* params, uint32_t lim1, uint32_t lim2,
                            uint32_t lim3, uint32_t lim4, uint32_t lim5, bool use8BitBBMarking);

  uint32_t AlgoTypeGet() override { return m_type & 0xFFFFu; }
  bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E q, void** out) override;
  int Protect() override;
  int VerifySecProt() override;
  int ReadSecProt() override;

  virtual int SwitchToDie(uint32_t die, uint32_t* dutMask);

 protected:
  BadBlockMgr* m_bb_mgr_p = nullptr;
  NANDHardwareAPI* m_nand_api_p = nullptr;
  StdNandParamsPins* m_params;
  uint64_t m_limits[5];
  bool m_bUse8BitBadBlockMarking;
};

// The device definition of this module; NULL when the object cannot be built.
KVAlgorithm* AlgoCreate();
