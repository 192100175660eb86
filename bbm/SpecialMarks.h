// The special bad-block-mark array the partition and table designs build
// from the job's mark settings: one code per spare byte (x8) or word (x16)
// from the first, ended by SBM_END. StdNand walks the array one spare word
// per entry, so the end code must come no later than right after the last
// spare word: an array is cut there, whatever size its design gives it.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "core/FlashProgAPI.h"

namespace special_marks {

struct Settings {
  uint32_t valid = 0;   // "Special BB Mark Valid"
  uint32_t offset = 0;  // "Bad Block Marker Offset": an entry index
  uint32_t masks = 0;   // "Bad Block Mark Masks": the byte of a x16 word
};

inline Settings Read(FlashProgAPI* api) {
  Settings s;
  api->SFValueGet("Special BB Mark Valid", &s.valid);
  api->SFValueGet("Bad Block Marker Offset", &s.offset);
  api->SFValueGet("Bad Block Mark Masks", &s.masks);
  return s;
}

// Entries of an array of n (n >= 1) that ends inside spareWords words.
inline uint32_t EntriesInSpare(uint32_t n, uint32_t spareWords) {
  return n - 1 < spareWords ? n : spareWords + 1;
}

enum class Fault { kNone, kWidth, kOffset };

// Fills mark[0 .. entries - 1]: SBM_NONE, the last SBM_END, then the factory
// mark at entry 0, on small pages (512 main bytes) also at 5 (x8 with
// `smallAtFiveOnly`: at 5 instead of 0), and at "Bad Block Marker Offset"
// when "Special BB Mark Valid" is set; on x16 a set Valid lets "Bad Block
// Mark Masks" 1 or 2 pick the low or high byte of every marked word.
// kOffset: *refused is the entry that lies on or past the end code.
inline Fault Fill(uint16_t* mark, uint32_t entries, uint32_t wordBytes, uint32_t mainWords, const Settings& s,
                  bool smallAtFiveOnly, uint32_t* refused) {
  if (wordBytes != 1 && wordBytes != 2) return Fault::kWidth;
  for (uint32_t i = 0; i + 1 < entries; ++i) mark[i] = BadBlockMgr::SBM_NONE;
  mark[entries - 1] = BadBlockMgr::SBM_END;
  uint16_t code = BadBlockMgr::SBM_LOBYTE_ALL;
  if (wordBytes == 2) {
    code = BadBlockMgr::SBM_WORD_ALL;
    if (s.valid && s.masks == 1) code = BadBlockMgr::SBM_LOBYTE_ALL;
    if (s.valid && s.masks == 2) code = BadBlockMgr::SBM_HIBYTE_ALL;
  }
  const bool small = uint64_t(mainWords) * wordBytes == 512;
  uint32_t at[3];
  uint32_t n = 0;
  if (!(small && smallAtFiveOnly && wordBytes == 1)) at[n++] = 0;
  if (small) at[n++] = 5;
  if (s.valid) at[n++] = s.offset;
  for (uint32_t k = 0; k < n; ++k) {
    // at + 1 would wrap for the largest offset.
    if (at[k] >= entries - 1) {
      *refused = at[k];
      return Fault::kOffset;
    }
    mark[at[k]] = code;
  }
  return Fault::kNone;
}

}  // namespace special_marks
