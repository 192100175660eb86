// The frame every scheme file repeats: its registration record, its query
// function and the static initialiser that registers it. A scheme file
// defines its class (with a static Construct) and ends with one
//
//   BB_SCHEME_REGISTER("Display name", 0x1234, BBMgr_Class::Construct);
//
// An alias file holds only that line, naming another class's Construct.
// Registration order is link order: see bbm/schemes.cmake.
#pragma once
#include "bbm/BadBlockMgr.h"

#define BB_SCHEME_REGISTER(NAME, ID, CTOR)                                                      \
  namespace {                                                                                  \
  const char* const BBSchemeName = (NAME);                                                     \
  const char* const BBFileName = BB_SRC_FILE;                                                  \
  const uint32_t BBUniqueID = (ID);                                                            \
  const BadBlockMgr::BBConstructFn fpBBSchemeCtr = (CTOR);                                     \
  bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** answer) {                   \
    return BadBlockMgr::BBQueryAnswer(query, answer, BBSchemeName, BBFileName, BBUniqueID,     \
                                      fpBBSchemeCtr);                                          \
  }                                                                                            \
  [[maybe_unused]] const int BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);                \
  }                                                                                            \
  static_assert(true, "")
