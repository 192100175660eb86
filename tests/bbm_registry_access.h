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
  // Takes the scheme with this ID out of the registry (until the scope ends).
  static void Remove(uint32_t id) {
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
      uint32_t got = 0;
      if (!BadBlockMgr::BBSchemeGetID(BadBlockMgr::BBQ_Ptrs[i], &got) || got != id) continue;
      for (int k = i; k + 1 < BadBlockMgr::iNumBBQEntries; ++k) BadBlockMgr::BBQ_Ptrs[k] = BadBlockMgr::BBQ_Ptrs[k + 1];
      --BadBlockMgr::iNumBBQEntries;
      return;
    }
  }
};

