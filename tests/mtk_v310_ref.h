// The 4-bit BCH of a 528-byte MediaTek sector as its definition states it:
// the generator multiplied out from minimal polynomials over GF(2^13), and
// the parity as the remainder of a bit-by-bit long division.
#pragma once
#include <cstdint>
#include <vector>

namespace v310ref {

inline uint32_t GfMul13(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 13; ++i) {
    if (b & (1u << i)) r ^= a;
    a <<= 1;
    if (a & 0x2000) a ^= 0x201B;
  }
  return r;
}

// g_4 as a 64-bit word, bit k the coefficient of x^k.
inline uint64_t Generator4() {
  const uint32_t n = 8191;
  std::vector<uint32_t> g = {1};  // GF(2^13) coefficients, constant first
  std::vector<bool> done(n, false);
  for (uint32_t i : {1u, 3u, 5u, 7u}) {
    for (uint32_t e = i;; e = (2 * e) % n) {
      if (done[e]) break;
      done[e] = true;
      uint32_t root = 1;
      for (uint32_t k = 0; k < e; ++k) root = GfMul13(root, 2);
      std::vector<uint32_t> next(g.size() + 1, 0);  // g * (x + root)
      for (size_t k = 0; k < g.size(); ++k) {
        next[k + 1] ^= g[k];
        next[k] ^= GfMul13(g[k], root);
      }
      g = next;
    }
  }
  uint64_t v = 0;
  for (size_t k = 0; k < g.size(); ++k)
    if (g[k] == 1) v |= uint64_t(1) << k;
    else if (g[k] != 0) return 0;  // not binary: wrong
  return v;
}

inline uint64_t G4() {
  static const uint64_t g = Generator4();
  return g;
}

// The sector with its parity bits replaced, one message bit at a time.
inline std::vector<uint8_t> Encode(std::vector<uint8_t> s, uint64_t g = G4()) {
  uint64_t r = 0;  // bit k: coefficient of x^k of the remainder
  for (unsigned q = 0; q < 4160; ++q) {
    const unsigned bit = (s[q / 8] >> (q % 8)) & 1;
    const unsigned fb = bit ^ unsigned(r >> 51 & 1);
    r = (r << 1) & ((uint64_t(1) << 52) - 1);
    if (fb) r ^= g & ((uint64_t(1) << 52) - 1);
  }
  for (unsigned j = 0; j < 52; ++j) {
    uint8_t& b = s[520 + j / 8];
    b = uint8_t((b & ~(1u << (j % 8))) | unsigned(r >> (51 - j) & 1) << (j % 8));
  }
  return s;
}

// Whether bits b_0 .. b_4211 of the sector, as coefficients of x^4211 down to
// x^0, form a multiple of g_4.
inline bool Divides(const std::vector<uint8_t>& s, uint64_t g = G4()) {
  uint64_t r = 0;
  for (unsigned q = 0; q < 4212; ++q) {
    const unsigned bit = (s[q / 8] >> (q % 8)) & 1;
    r = (r << 1) | bit;
    if (r >> 52 & 1) r ^= g;
  }
  return r == 0;
}

}  // namespace v310ref

#include <array>
#include <utility>

namespace v310ref {

// An image's geometry, bytes per page.
struct Geo {
  uint32_t pages = 64, main = 2048, spare = 64, width = 8;
  size_t Page() const { return size_t(main) + spare; }
  size_t Block() const { return Page() * pages; }
};
// The small device of the reader's tests and the fuzz targets: 4 pages of
// 512 + 16 bytes a block.
inline Geo SmallGeo(uint32_t width = 8) {
  Geo g;
  g.pages = 4, g.main = 512, g.spare = 16, g.width = width;
  return g;
}

struct DiskSpec {
  uint32_t tableOffset = 1, groups = 1, dataBlks = 0, firstSpare = 0, tableBytes = 16 + 2;
  std::vector<uint32_t> list;  // block << 8 | group
};

// An IM file, as the test writes it into an image.
struct ImSpec {
  uint32_t pageSize = 0, blockSizeKiB = 0, ioWidth = 0;  // 0: the geometry's
  uint32_t feature = 0, fdmVer = 0x500, eccVer = 3, imexVer = 1;
  std::vector<std::array<uint32_t, 4>> boot, images;  // startBlk, blkCnt, attr, rsvBlkCnt
  std::vector<uint32_t> ctrl;
  uint32_t normalCbr = 1;
  std::vector<std::vector<DiskSpec>> disks;  // per file-system image, from its first block on
  uint32_t ctrlSizeOverride = 0xFFFFFFFFu;
};

// Writes the IM file into an 8-bit-layout image (the caller exchanges the
// byte pairs of an x16 image afterwards). Header, tables and control info go
// into the main-area stream from image offset 0, 48 bytes of header, the
// boot table at stream byte 64, the image table and the control info behind
// it.
inline void WriteIm(std::vector<uint8_t>& img, const ImSpec& s, const Geo& g) {
  // Bytes that would fall outside the image are dropped (fuzzed files).
  uint8_t spill = 0;
  auto at = [&](size_t off) -> uint8_t& { return off < img.size() ? img[off] : spill; };
  auto mainAt = [&](size_t addr) -> uint8_t& { return at((addr / g.main) * g.Page() + addr % g.main); };
  auto raw = [&](size_t off, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) at(off + i) = uint8_t(v >> (8 * i));
  };
  auto put = [&](size_t addr, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) mainAt(addr + i) = uint8_t(v >> (8 * i));
  };
  for (size_t i = 0; i < 64; ++i) mainAt(i) = 0;
  const size_t bootAt = 64, imageAt = bootAt + 16 * s.boot.size(), ctrlAt = imageAt + 16 * s.images.size();
  put(0, s.pageSize ? s.pageSize : g.main, 2);
  put(2, s.blockSizeKiB ? s.blockSizeKiB : g.pages * g.main / 1024, 2);
  put(8, s.ioWidth ? s.ioWidth : g.width, 1);
  put(9, s.feature, 3);
  put(12, s.fdmVer, 2);
  put(14, s.eccVer, 2);
  put(16, s.imexVer, 4);
  put(32, uint32_t(bootAt), 4);
  put(36, uint32_t(imageAt), 4);
  put(40, uint32_t(ctrlAt), 4);
  put(44, uint32_t(s.boot.size()), 2);
  put(46, uint32_t(s.images.size()), 2);
  for (size_t i = 0; i < s.boot.size(); ++i)
    for (int w = 0; w < 4; ++w) put(bootAt + 16 * i + 4 * w, s.boot[i][w], 4);
  for (size_t i = 0; i < s.images.size(); ++i)
    for (int w = 0; w < 4; ++w) put(imageAt + 16 * i + 4 * w, s.images[i][w], 4);
  put(ctrlAt, s.ctrlSizeOverride != 0xFFFFFFFFu ? s.ctrlSizeOverride : uint32_t(s.ctrl.size()), 4);
  for (size_t i = 0; i < s.ctrl.size(); ++i) put(ctrlAt + 4 + 4 * i, s.ctrl[i], 4);
  if (!s.images.empty() && !(s.images[0][2] & 0x04)) raw(s.images[0][0] * g.Block() + 20, s.normalCbr, 4);
  size_t fs = 0;
  for (size_t i = 0; i < s.images.size() && fs < s.disks.size(); ++i) {
    if (!(s.images[i][2] & 0x04) && fs == 0) continue;
    uint32_t h = s.images[i][0];
    for (const DiskSpec& d : s.disks[fs]) {
      const size_t p = h * g.Block();
      for (int w = 0; w < 12; ++w) raw(p + 4 * w, 0, 4);
      raw(p, d.tableOffset, 4);
      raw(p + 4, d.groups, 4);
      raw(p + 8, uint32_t(d.list.size()), 4);
      raw(p + 12, d.dataBlks, 4);
      raw(p + 20, d.firstSpare, 4);
      raw(p + 28, d.tableBytes, 4);
      for (size_t k = 0; k < d.list.size(); ++k) raw(p + 48 + 4 * k, d.list[k], 4);
      const uint32_t T = uint32_t((uint64_t(d.tableBytes) + g.pages * g.main - 1) / (g.pages * g.main));
      h += d.tableOffset + T + d.dataBlks;
      if (h >= img.size() / g.Block()) break;
    }
    ++fs;
  }
}

inline void SwapPairs(std::vector<uint8_t>& b) {
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

}  // namespace v310ref
