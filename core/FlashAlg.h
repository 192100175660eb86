// Flash operations without image paging; every default answers that the
// operation is not provided by this algorithm.
#pragma once
#include "core/KVAlgorithm.h"

class FlashAlg : public KVAlgorithm {
 public:
  static constexpr const char* kFile = "include\\FlashAlg";

  FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, AlgorithmTypes::ALGO_TYPE_E type,
           PROG_API_TYPE_E apiType)
      : KVAlgorithm(parms, pins, type, apiType), m_flashApi(nullptr), m_devSectors(sects) {}

  void ProgApiPtrSet(ProgAPI* p) override;
  int PowerUp() override { return NotProvided(kFile, 28); }
  void PowerDown() override { NotProvided(kFile, 34); }
  int IDCheck() override { return NotProvided(kFile, 40); }
  int BlankCheck() override { return NotProvided(kFile, 47); }
  int Erase() override { return NotProvided(kFile, 54); }
  int Program() override { return NotProvided(kFile, 61); }
  int Protect() override { return NotProvided(kFile, 68); }
  int Verify() override { return NotProvided(kFile, 75); }
  DEVSECTORS* GetDevSectors() override { return m_devSectors; }
  uint32_t GetNumSectors() override { return m_devParms ? m_devParms->NumSectors : 0; }
  int Read() override { return NotProvided(kFile, 82); }
  int Function1(void*, int) override { return NotProvided(kFile, 115); }
  int Function2(void*, int) override { return NotProvided(kFile, 124); }
  int Function3(void*, int) override { return NotProvided(kFile, 133); }
  int Op1(void*, int) override { return NotProvided(kFile, 142); }
  int Op2(void*, int) override { return NotProvided(kFile, 151); }
  int Op3(void*, int) override { return NotProvided(kFile, 160); }
  int EraseBlock(int) override { return NotProvided(kFile, 90); }
  int ProgramBlock(int) override { return NotProvided(kFile, 98); }
  int ProtectBlock(int) override { return NotProvided(kFile, 106); }

  FlashProgAPI* FlashApiGet() const { return m_flashApi; }

 protected:
  FlashProgAPI* m_flashApi;
  DEVSECTORS* m_devSectors;
};
