// "MTK WCT/SE2/CS5 Style V310": IM-file images.
#pragma once

#include "examples/images/example_images.h"
#include "tests/mtk_v310_ref.h"

namespace example_images {
namespace v310 {

// Image bytes a V310 image keeps erased: the block indicator (spare bytes
// 0-1 of page 0) and the main bytes that the sector layout puts on the
// factory mark of pages 0 and 1.
void KeepMarksErased(Image& img);
// Boot entries 1-2 and 3 (reserve 2), the CBR image at 4, code images at 6
// and 9, a file-system image at 12 (one disk, two groups); control list 0-39.
v310ref::ImSpec JobLayout();
constexpr uint32_t kJobBlocks = 18;
// Boot entry 1, the CBR image at 2-3: what fits four blocks.
v310ref::ImSpec SmallLayout();
Image JobImage(uint32_t blocks, const v310ref::ImSpec& s);

}  // namespace v310
}  // namespace example_images
