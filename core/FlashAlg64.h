// The image-paging view, the 64-bit device view, and the algorithm class
// that joins them with the flash operations. The image-paging part starts
// the object; the host finds the flash view a fixed distance after it.
#pragma once
#include "core/FlashAlg.h"

class AlgImagePaging {
 public:
  // The host's destructor entry is one slot: it destroys the whole object,
  // releasing it to the heap when bit 0 of `release` is set. A C++ virtual
  // destructor would take two slots here, so the object's C++ destruction
  // runs through the flash view instead.
  enum : int { kReleaseToHeap = 1 };
  virtual void Reserved0() {}
  virtual void Destruct(int release) = 0;                                       // 1
  virtual int Program(ImagePageInfo& info) = 0;                                 // 2
  virtual int Verify(ImagePageInfo& info) = 0;                                  // 3
  virtual int VerifySecProt() = 0;                                              // 4
  virtual int Read(ImagePageInfo& info) = 0;                                    // 5
  virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E q, void** out);  // 6

 protected:
  ~AlgImagePaging() = default;  // only through Destruct
  uint32_t m_pagingWord = 0;  // the one word the host expects before the flash view
};

class Alg64 {
 public:
  Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_groups(groups), m_parms64(parms64) {}
  virtual void Reserved0() {}
  virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_groups; }  // 1
  virtual DEVPARMS_64* GetDevParms64() { return m_parms64; }          // 2
  virtual ~Alg64() = default;                                         // 3

 protected:
  DEVSECTORGROUPS* m_groups;
  DEVPARMS_64* m_parms64;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
 public:
  static constexpr const char* kFile = "include\\FlashAlg64";

  FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, AlgorithmTypes::ALGO_TYPE_E type,
             PROG_API_TYPE_E apiType, DEVSECTORGROUPS* groups = nullptr,
             DEVPARMS_64* parms64 = nullptr)
      : FlashAlg(parms, pins, sects, type, apiType), Alg64(groups, parms64) {}

  using AlgImagePaging::Reserved0;
  using FlashAlg::Program;
  using AlgImagePaging::Program;
  using FlashAlg::Verify;
  using AlgImagePaging::Verify;
  using FlashAlg::Read;
  using AlgImagePaging::Read;

  // First new operation, so it follows the paging view's own in its table.
  virtual int ReadSecProt() { return NotProvided(kFile, 96); }

  void Destruct(int release) override {
    FlashAlg* flash = this;
    if (release & kReleaseToHeap)
      delete flash;
    else
      flash->~FlashAlg();
  }

  int PowerUp() override { return NotProvided(kFile, 27); }
  void PowerDown() override { NotProvided(kFile, 33); }
  int IDCheck() override { return NotProvided(kFile, 39); }
  int BlankCheck() override { return NotProvided(kFile, 46); }
  int Erase() override { return NotProvided(kFile, 53); }
  int Program(ImagePageInfo&) override { return NotProvided(kFile, 60); }
  int Protect() override { return NotProvided(kFile, 67); }
  int Verify(ImagePageInfo&) override { return NotProvided(kFile, 74); }
  int Read(ImagePageInfo&) override { return NotProvided(kFile, 81); }
  int VerifySecProt() override { return NotProvided(kFile, 90); }
  int EraseBlock(int) override { return NotProvided(kFile, 108); }
  int ProgramBlock(int) override { return NotProvided(kFile, 116); }
  int ProtectBlock(int) override { return NotProvided(kFile, 124); }
  int Function1(void*, int) override { return NotProvided(kFile, 133); }
  int Function2(void*, int) override { return NotProvided(kFile, 142); }
  int Function3(void*, int) override { return NotProvided(kFile, 151); }
  int Op1(void*, int) override { return NotProvided(kFile, 160); }
  int Op2(void*, int) override { return NotProvided(kFile, 169); }
  int Op3(void*, int) override { return NotProvided(kFile, 178); }

  KVAlgorithm* KVView() { return static_cast<FlashAlg*>(this); }
  AlgImagePaging* PagingView() { return static_cast<AlgImagePaging*>(this); }
};

// Distance from the start of the object to its flash (KVAlgorithm) view.
size_t KVViewOffset();
