// Test access to StdNand's fields and a few helpers shared by its tests.
// One definition for every test file: add accessors here, never a second
// StdNandProbe elsewhere.
#pragma once
#include <cstdint>

#include "stdnand/StdNand.h"

// Reads StdNand's internal fields, and lets tests write a few of them, through static functions
// that take the object, so a test needs no probe instance. A value returned by copy is a snapshot:
// call again after driving the algorithm to see a change. A returned reference or pointer is the
// object's own storage and is good only while that storage lives.
class StdNandProbe {
 public:
  // The reference is to the pointer member itself, so an assignment through it changes which
  // scheme the object points to.
  static BadBlockMgr*& Scheme(StdNand& s) { return s.m_bb_mgr_p; }
  static uint32_t BlkBadMax(const StdNand& s) { return s.m_BlkBadMax; }
  static uint32_t MarkOffset(const StdNand& s) { return s.m_BadBlkmarkOffset; }
  static uint16_t MarkMask(const StdNand& s) { return s.m_BBMarkCompMask; }
  static uint8_t VerifyLevel(const StdNand& s) { return s.m_VerifyLevel; }
  static bool VerifyAfterProg(const StdNand& s) { return s.m_bVerifyAfterProg; }
  static uint32_t ErrorBitsPerChip(const StdNand& s) { return s.m_ErrorBitsPerChip; }
  // The index goes straight into the per-chip array with no range check here, so the caller must
  // keep it within the sockets.
  static int32_t ErrorBitsLeftPerChip(const StdNand& s, int dut) { return s.m_pErrorBitsAllowLeftPerChip[dut]; }
  static uint32_t ErrorBitsInOnePage(const StdNand& s) { return s.m_ErrorBitsInOnePage; }
  static uint32_t ExtraIDCount(const StdNand& s) { return s.m_ExtraIDCount; }
  static uint16_t ExtraID(const StdNand& s, int i) { return s.m_ExtraIDs[i]; }
  static uint32_t BBHandlingType(const StdNand& s) { return s.m_BBHandlingType; }
  static bool CheckBBMarker(const StdNand& s) { return s.m_bCheckBBMarker; }
  static bool LegacyAdapter(const StdNand& s) { return s.m_bLegacyAdapter; }
  static uint32_t& SuspendedDuts(StdNand& s) { return s.m_SuspendedDuts; }
  static uint8_t FirstPassFlags(const StdNand& s) { return s.m_FirstPassFlags; }
  static uint32_t ZFLastPos(const StdNand& s, int i) { return s.m_ZFLastPos[i]; }
  // Same field as BBHandlingType, but writable, which is why it takes a non-const StdNand.
  static uint32_t& BBHandlingTypeRef(StdNand& s) { return s.m_BBHandlingType; }
  static const uint16_t* LastFreeSpaceBgnPage(const StdNand& s) { return s.m_pBlockLastFreeSpaceBgnPage; }
  static const uint8_t* PageFreeStatus(const StdNand& s) { return s.m_pPageFreeStatus; }
  static uint32_t FreePagesLastBlock(const StdNand& s) { return s.m_FreePagesLastBlock; }
  static uint32_t PreProgFlagCount(const StdNand& s) { return s.m_PreProgFlagCount; }
};

// The algorithm object behind the host's view of it.
inline StdNand* StdNandOf(KVAlgorithm* kv) { return StdNand::FromKVView(kv); }
