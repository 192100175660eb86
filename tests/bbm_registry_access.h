// Saves the scheme registry and puts it back at the end of a scope, so that
// a test may register schemes of its own.
#pragma once
#include <cstring>

#include "bbm/BadBlockMgr.h"

struct BBRegistryAccess {
  BadBlockMgr::BBQueryFn saved[BadBlockMgr::kMaxSchemes];
  int count = BadBlockMgr::iNumBBQEntries;
  int refused = BadBlockMgr::iRefusedBBQEntries;
  bool checked = BadBlockMgr::bRegistryChecked;
  BBRegistryAccess() { std::memcpy(saved, BadBlockMgr::BBQ_Ptrs, sizeof saved); }
  ~BBRegistryAccess() {
    std::memcpy(BadBlockMgr::BBQ_Ptrs, saved, sizeof saved);
    BadBlockMgr::iNumBBQEntries = count;
    BadBlockMgr::iRefusedBBQEntries = refused;
    BadBlockMgr::bRegistryChecked = checked;
  }
  static int Refused() { return BadBlockMgr::iRefusedBBQEntries; }
  static void SkipChecks() { BadBlockMgr::bRegistryChecked = true; }
};

