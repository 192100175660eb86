#include "bbm/schemes/rba/RbaFrame.h"

// From `first` by `step` while `inside`, the k-th unlisted block; `past`
// when none.
template <class Inside>
static int64_t Walk(const RbaFrame* f, bool (RbaFrame::*listed)(int, uint32_t) const, int dut, int64_t first,
                    int step, Inside inside, int64_t past, uint32_t k, uint32_t* passed) {
  uint32_t skipped = 0;
  int64_t found = past;
  for (int64_t b = first; inside(b); b += step) {
    if ((f->*listed)(dut, static_cast<uint32_t>(b))) {
      ++skipped;
    } else if (k-- == 0) {
      found = b;
      break;
    }
  }
  if (passed) *passed = skipped;
  return found;
}

uint32_t RbaFrame::GoodUp(int dut, uint32_t from, uint32_t end, uint32_t k, uint32_t* passed) const {
  return static_cast<uint32_t>(Walk(this, &RbaFrame::Listed, dut, from, 1, [end](int64_t b) { return b < end; }, end,
                                    k, passed));
}

int64_t RbaFrame::GoodDown(int dut, uint32_t top, uint32_t bottom, uint32_t k, uint32_t* passed) const {
  return Walk(this, &RbaFrame::Listed, dut, static_cast<int64_t>(top) - 1, -1,
              [bottom](int64_t b) { return b >= bottom; }, static_cast<int64_t>(bottom) - 1, k, passed);
}
