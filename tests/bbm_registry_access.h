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
  // Takes one scheme out of the registry (until the destructor restores it).
  static void Remove(BadBlockMgr::BBQueryFn q) {
    int n = 0;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i)
      if (BadBlockMgr::BBQ_Ptrs[i] != q) BadBlockMgr::BBQ_Ptrs[n++] = BadBlockMgr::BBQ_Ptrs[i];
    BadBlockMgr::iNumBBQEntries = n;
  }
};

