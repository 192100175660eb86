// Root of the algorithm interfaces the host calls by table position.
// Slot 0 of every table is reserved and never called.
#pragma once
#include <cstdint>
#include "core/AlgorithmTypes.h"
#include "core/DeviceTypes.h"
#include "core/FlashProgAPI.h"

class KVAlgorithm {
 public:
  static constexpr uint32_t kInAlignedBuf = 0x80000000u;  // type word bit 31

  KVAlgorithm(DEVPARMS* parms, DEVPINS* pins);
  KVAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E type,
              PROG_API_TYPE_E apiType);

  virtual void Reserved0() {}
  virtual void ProgApiPtrSet(ProgAPI* p);                            // 1
  virtual void Initialize();                                         // 2
  virtual DEVPARMS* GetDevParms() { return m_devParms; }             // 3
  virtual DEVPINS* GetDevPins() { return m_devPins; }                // 4
  virtual uint32_t AlgoTypeGet() { return m_type; }                  // 5
  virtual PROG_API_TYPE_E APITypeGet() { return m_apiType; }         // 6
  virtual int PowerUp();                                             // 7
  virtual void PowerDown();                                          // 8
  virtual int IDCheck() = 0;                                         // 9
  virtual int BlankCheck() = 0;                                      // 10
  virtual int Erase() = 0;                                           // 11
  virtual int Program() = 0;                                         // 12
  virtual int Protect() = 0;                                         // 13
  virtual int Verify() = 0;                                          // 14
  virtual DEVSECTORS* GetDevSectors() = 0;                           // 15
  virtual uint32_t GetNumSectors() = 0;                              // 16
  virtual int Read() = 0;                                            // 17
  virtual int Function1(void* p, int n) = 0;                         // 18
  virtual int Function2(void* p, int n) = 0;                         // 19
  virtual int Function3(void* p, int n) = 0;                         // 20
  virtual int Op1(void* p, int n) = 0;                               // 21
  virtual int Op2(void* p, int n) = 0;                               // 22
  virtual int Op3(void* p, int n) = 0;                               // 23
  virtual int EraseBlock(int block) = 0;                             // 24
  virtual int ProgramBlock(int block) = 0;                           // 25
  virtual int ProtectBlock(int block) = 0;                           // 26
  virtual ~KVAlgorithm() = default;                                  // 27

  // Destroys an object of any algorithm family through its host view.
  static void AlgorithmDestruct(KVAlgorithm* a);

  ProgAPI* ProgApiGet() const { return m_progApi; }
  uint32_t TypeWordGet() const { return m_type; }
  void MarkInAlignedBuf() { m_type |= kInAlignedBuf; }

  enum AddrWord { HOST_BASE, GANG0, BASE1, GANG1, BASE2, GANG2, COMPARE, COMPARE_MASK, NUM_ADDR };
  regs::addr_t AddrWordGet(int i) const { return m_addr[i]; }

 protected:
  ProgAPI* m_progApi;
  DEVPARMS* m_devParms;
  DEVPINS* m_devPins;
  uint32_t m_type;
  PROG_API_TYPE_E m_apiType;
  regs::addr_t m_addr[NUM_ADDR];
};

// Raised for an operation this algorithm does not provide; returns 0 only if
// the host's error operation comes back.
int NotProvided(const char* file, unsigned short line);
