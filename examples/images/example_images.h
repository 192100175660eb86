// Example images of the schemes that read structures from the image (image
// headers, partition and map tables, IM files, boot structures) or want
// their mark byte left blank: what their example jobs under examples/schemes/
// need. progsim writes them (--write-example-image) and the tests run on
// them. Pages of 2048 data + 64 spare bytes, 64 pages a block, from logical
// block 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace example_images {

using Image = std::vector<uint8_t>;
// An image of at least `blocks` blocks (more where the layout needs them);
// the MTK and UBI examples have a fixed size of their own and ignore it.
using Builder = Image (*)(uint32_t blocks);

// nullptr: the scheme reads nothing of its own from the image, and the
// patterned image serves.
Builder Find(uint32_t id);
const std::vector<std::pair<uint32_t, Builder>>& All();

constexpr size_t kPageBytes = 2112, kPagesPerBlock = 64, kBlockBytes = kPageBytes * kPagesPerBlock;

// Distinct bytes on every page, spare byte 0 (the factory mark) 0xFF.
Image Pattern(uint32_t blocks, uint32_t seed = 1);
uint8_t* PageAt(Image& img, uint32_t block, uint32_t page);
void PutLe32(uint8_t* p, uint32_t v);

// The UBI header schemes: the entry table in logical block 0.
namespace ubi {
struct Entry {
  uint32_t lstart, lsize, pstart, psize;
  bool ubi;
};
// Count at 4, table at 512 (16-bit bus: each word's byte pairs exchanged),
// flags at 752.
void WriteHeader(Image& img, const std::vector<Entry>& es, uint32_t count, bool wide = false);
}  // namespace ubi

// "MTK WCT/SE2/CS5 Style": the FMD 4 map table after its pattern page in
// block 9.
namespace mtkwct {
constexpr uint32_t kTableBlock = 9;
void PutFmd4Table(Image& img, size_t pageBytes, size_t pages);
}  // namespace mtkwct

// "Generic MPF NFC IMX28 BBT": the FCB in block 0 and a DBBT template.
namespace imx28 {
uint8_t Hamming(uint8_t d);
uint32_t Sum(const uint8_t* p, uint32_t n);
void PutFcb(uint8_t* p);
void PutTemplate(uint8_t* p);
Image Imx28Image(uint32_t blocks, uint32_t dbbtBlock);
}  // namespace imx28

// "Skip_MX31": the boot structure (DPS signature, 16 entries) in the last
// four blocks.
namespace mx31 {
struct E {
  uint32_t j, type, block;
};
uint32_t Offset(uint32_t j, uint32_t shift);
void PutStructure(uint8_t* area, const std::vector<E>& entries, uint32_t shift);
}  // namespace mx31

}  // namespace example_images
