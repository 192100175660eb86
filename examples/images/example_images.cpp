#include "examples/images/example_images.h"

#include <algorithm>
#include <cstring>

#include "examples/images/v310_image.h"

namespace example_images {

Image Pattern(uint32_t blocks, uint32_t seed) {
  Image img(static_cast<size_t>(blocks) * kBlockBytes);
  for (size_t i = 0; i < img.size(); ++i) {
    const uint32_t page = static_cast<uint32_t>(i / kPageBytes);
    img[i] = static_cast<uint8_t>((i * 7 + page * 13 + seed * 29) ^ (i >> 9));
  }
  for (size_t p = 0; p < img.size() / kPageBytes; ++p) img[p * kPageBytes + 2048] = 0xFF;
  return img;
}

uint8_t* PageAt(Image& img, uint32_t block, uint32_t page) {
  return img.data() + (static_cast<size_t>(block) * kPagesPerBlock + page) * kPageBytes;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

namespace {

// The image with one more spare byte left blank: the mark byte a scheme
// reads there.
Image BlankSpareByte(uint32_t blocks, uint32_t seed, uint32_t spareByte) {
  Image img = Pattern(blocks, seed);
  for (size_t p = 0; p < img.size() / kPageBytes; ++p) img[p * kPageBytes + 2048 + spareByte] = 0xFF;
  return img;
}

// "Magellan Navigation large blocks": mark at spare byte 5.
Image Magellan(uint32_t blocks) { return BlankSpareByte(blocks, 0x97, 5); }
// The SG table schemes: mark at spare byte 48.
Image Sg(uint32_t blocks) { return BlankSpareByte(blocks, 0xE3, 48); }
// "Mixed style Multiple Partition" 0x9C: the example job's partitions reach
// block 29.
Image Mixed(uint32_t blocks) { return Pattern(std::max<uint32_t>(blocks, 30), 0x9C); }

// "MPF - Davinci": the boot-loader magic at block 1.
Image DaVinci(uint32_t blocks) {
  Image img = Pattern(blocks, 0x11C);
  if (blocks > 1) {
    uint8_t* p = PageAt(img, 1, 0);
    p[0] = 0x00, p[1] = 0xED, p[2] = 0xAC, p[3] = 0xA1;
  }
  return img;
}

// examples/schemes/0x63.settings: boot 0-1, block table at 2, file system at
// 4 with two image blocks, pattern block 6, table in block 7.
Image MtkFileTrans(uint32_t) {
  constexpr uint32_t kBlocks = 8;
  Image img(size_t(kBlocks) * kBlockBytes);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 13 + (i >> 12));
  for (size_t p = 0; p < img.size(); p += kPageBytes) img[p + 2048] = 0xFF;  // no bad-block marks
  uint8_t* table = PageAt(img, 7, 0);
  std::memset(table, 0, 8);
  table[4] = 1;  // values 0 and 1
  return img;
}

// examples/schemes/0x9d.settings: the same with the file system one block
// later (pattern block 7, table in block 8).
Image MtkFdm(uint32_t) {
  Image img = MtkFileTrans(8);
  const size_t block = kBlockBytes;
  img.resize(9 * block);
  std::copy(img.begin() + 7 * block, img.begin() + 8 * block, img.begin() + 8 * block);
  for (size_t i = 7 * block; i < 8 * block; ++i) img[i] = uint8_t(i * 5);
  for (size_t p = 7 * block; p < 8 * block; p += kPageBytes) img[p + 2048] = 0xFF;
  return img;
}

// examples/schemes/0xb2.settings and 0xb9.settings.
Image MtkWct(uint32_t) {
  Image img(size_t(10) * kBlockBytes);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 13 + (i >> 12));
  for (size_t p = 0; p < img.size(); p += kPageBytes) img[p + 2048] = 0xFF;  // no bad-block marks
  mtkwct::PutFmd4Table(img, kPageBytes, kPagesPerBlock);
  return img;
}

Image MtkV310(uint32_t blocks) {
  return v310::JobImage(std::max<uint32_t>(blocks, 4), blocks >= v310::kJobBlocks ? v310::JobLayout() : v310::SmallLayout());
}

// The UBI schemes: three entries over the first four blocks, then the extra
// blocks, 0xFF.
Image Ubi(uint32_t blocks) {
  Image img = Pattern(16, 0x5A);
  if (blocks < 16) std::memset(PageAt(img, blocks, 0), 0xFF, (16 - blocks) * kBlockBytes);
  std::memset(PageAt(img, 0, 0), 0xFF, kPageBytes);
  ubi::WriteHeader(img, {{0, 1, 1, 8, true}, {1, 1, 9, 4, false}, {2, 1, 13, 6, true}}, 3);
  return img;
}

Image Imx28(uint32_t blocks) { return imx28::Imx28Image(blocks, 1); }

// "Skip_MX31" on the device: data in blocks 0-999, the boot structure in
// the last four blocks (1020-1023) naming boot blocks 0 and 1022 and data
// blocks; the mark byte it reads (spare byte 48) blank.
Image Mx31(uint32_t blocks) {
  constexpr uint32_t kN = 1024;
  Image img = BlankSpareByte(std::max(blocks, kN), 31, 48);
  // The blocks between the data and the boot area (the 20 the bad-block
  // allowance keeps free) are not the scheme's to program.
  std::memset(PageAt(img, kN - 24, 0), 0xFF, 20 * kBlockBytes);
  mx31::PutStructure(PageAt(img, kN - 4, 0), {{0, 1, 0}, {1, 2, 5}, {3, 4, kN - 2}, {9, 3, 20}}, 16);
  return img;
}

// "Generic MPF NFC_IMX_ECC & BBT" 0xAD (examples/schemes/0xad.settings): the
// table page's template in page 0 of the table partition's last block.
Image NfcImxBbt(uint32_t blocks) {
  constexpr uint32_t kN = 1024;
  Image img = Pattern(std::max(blocks, kN), 0xAD);
  std::memcpy(PageAt(img, kN - 1, 0), "Bbt0\x01\xFF", 6);
  return img;
}

// "BBM Mixed MM2012" (examples/schemes/0x11f.settings): data where the
// layout has partitions (the boot copies 1-3, RAW at 8 and its two spares,
// the RSC window 20-44, the ARM DSP window 100-179), blank blocks between,
// which keep their numbers and so may be a socket's bad blocks.
Image Mm2012(uint32_t blocks) {
  const uint32_t n = std::max<uint32_t>(blocks, 110);
  Image img = Pattern(n, 0x11F);
  for (uint32_t b = 4; b < n; ++b) {
    const bool used = (b >= 8 && b < 11) || (b >= 20 && b < 45) || (b >= 100 && b < 180);
    if (!used) std::memset(PageAt(img, b, 0), 0xFF, kBlockBytes);
  }
  return img;
}

}  // namespace

namespace ubi {
void WriteHeader(Image& img, const std::vector<Entry>& es, uint32_t count, bool wide) {
  PutLe32(&img[4], count);
  for (size_t i = 0; i < es.size(); ++i) {
    const uint32_t w[4] = {es[i].lstart, es[i].lsize, es[i].pstart, es[i].psize};
    for (int k = 0; k < 4; ++k) {
      uint8_t* p = &img[512 + 16 * i + 4 * k];
      PutLe32(p, w[k]);
      if (wide) {
        std::swap(p[0], p[1]);
        std::swap(p[2], p[3]);
      }
    }
    img[752 + i] = es[i].ubi ? 1 : 0;
  }
}
}  // namespace ubi

namespace mtkwct {
// Map table: count 2, values 0 and 1, after the pattern page.
void PutFmd4Table(Image& img, size_t pageBytes, size_t pages) {
  const size_t t = kTableBlock * pages * pageBytes + pageBytes;
  const uint8_t words[] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  std::copy(std::begin(words), std::end(words), img.begin() + t);
}
}  // namespace mtkwct

namespace imx28 {
uint8_t Hamming(uint8_t d) {
  auto b = [d](int i) { return (d >> i) & 1; };
  return uint8_t((b(6) ^ b(5) ^ b(3) ^ b(2)) | (b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1)) << 1 |
                 (b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0)) << 2 | (b(7) ^ b(4) ^ b(3) ^ b(0)) << 3 |
                 (b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0)) << 4);
}
uint32_t Sum(const uint8_t* p, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += p[i];
  return ~s;
}
// An FCB page: contents at 16..523, the sum at 12..15, the byte code of
// 12..523 at 524..1035.
void PutFcb(uint8_t* p) {
  for (uint32_t i = 16; i < 524; ++i) p[i] = uint8_t(i * 3 + 1);
  PutLe32(p + 12, Sum(p + 16, 508));
  for (uint32_t i = 0; i < 512; ++i) p[524 + i] = Hamming(p[12 + i]);
}
// A DBBT template: "DBBT" at 14, the fourth chunk zeros with 0xFF at page
// byte 2048.
void PutTemplate(uint8_t* p) {
  std::memcpy(p + 14, "DBBT", 4);
  std::memset(p + 10 + 3 * 525, 0, 512);
  p[2048] = 0xFF;
}
Image Imx28Image(uint32_t blocks, uint32_t dbbtBlock) {
  // The template's block must lie inside the image, however few blocks are asked.
  Image img = Pattern(std::max(blocks, dbbtBlock + 1), 28);
  PutFcb(img.data());
  PutTemplate(img.data() + size_t(dbbtBlock) * kBlockBytes);
  return img;
}
}  // namespace imx28

namespace mx31 {
uint32_t Offset(uint32_t j, uint32_t shift) { return 96 + 48 * j > 512 ? 96 + 48 * j + shift : 96 + 48 * j; }
// The DPS signature and the entries given; the others unused (type 0xFF)
// with a block word of their own that must stay.
void PutStructure(uint8_t* area, const std::vector<E>& entries, uint32_t shift) {
  const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
  std::memcpy(area, sig, 4);
  for (uint32_t j = 0; j < 16; ++j) {
    PutLe32(area + Offset(j, shift) + 4, 0xFF);
    PutLe32(area + Offset(j, shift) + 8, 0x0BAD0000u + j);
  }
  for (const E& e : entries) {
    PutLe32(area + Offset(e.j, shift) + 4, e.type);
    PutLe32(area + Offset(e.j, shift) + 8, e.block);
  }
}
}  // namespace mx31

namespace v310 {
void KeepMarksErased(Image& img) {
  for (size_t b = 0; b < img.size() / kBlockBytes; ++b)
    for (uint32_t p = 0; p < 2; ++p) {
      uint8_t* pg = &img[(b * kPagesPerBlock + p) * kPageBytes];
      pg[2048] = pg[2048 + 1] = 0xFF;
      pg[1536 + 2048 - 1584] = 0xFF;
    }
}
v310ref::ImSpec JobLayout() {
  v310ref::ImSpec s;
  s.boot = {{1, 2, 0, 0}, {3, 1, 0, 2}};
  s.images = {{4, 3, 0, 0}, {6, 3, 0x01, 0}, {9, 3, 0x40, 0}, {12, 6, 0x04, 0}};
  for (uint32_t b = 0; b < 40; ++b) s.ctrl.push_back(b);
  v310ref::DiskSpec d;
  d.groups = 2, d.dataBlks = 4, d.firstSpare = 4, d.tableBytes = 24;
  for (uint32_t i = 0; i < 10; ++i) d.list.push_back((100 + i) << 8 | (i < 4 ? i % 2 : i == 5 || i == 7 ? 1 : 0));
  s.disks = {{d}};
  return s;
}
v310ref::ImSpec SmallLayout() {
  v310ref::ImSpec s;
  s.boot = {{1, 1, 0, 0}};
  s.images = {{2, 1, 0, 0}};
  for (uint32_t b = 0; b < 40; ++b) s.ctrl.push_back(b);
  return s;
}
Image JobImage(uint32_t blocks, const v310ref::ImSpec& s) {
  Image img = Pattern(blocks, 0x310);
  KeepMarksErased(img);
  v310ref::Geo g;
  v310ref::WriteIm(img, s, g);
  return img;
}
}  // namespace v310

const std::vector<std::pair<uint32_t, Builder>>& All() {
  static const std::vector<std::pair<uint32_t, Builder>> all = {
      {0x63, MtkFileTrans}, {0x86, Mx31},   {0x96, Magellan}, {0x9C, Mixed},     {0x9D, MtkFdm},  {0xAD, NfcImxBbt},
      {0xB2, MtkWct},       {0xB9, MtkWct}, {0xE3, Sg},       {0xE8, MtkV310},   {0xF4, Sg},      {0xFA, Ubi},
      {0xFD, Ubi},          {0x104, Ubi},   {0x110, Sg},      {0x119, Imx28},    {0x11A, Ubi},    {0x11C, DaVinci},  {0x11F, Mm2012},
      {0x12F, Sg},
  };
  return all;
}

Builder Find(uint32_t id) {
  for (const auto& b : All())
    if (b.first == id) return b.second;
  return nullptr;
}

}  // namespace example_images
