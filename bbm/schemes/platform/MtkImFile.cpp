#include "bbm/schemes/platform/MtkImFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "bbm/schemes/platform/MtkShared.h"
#include "platform/ose.h"

namespace {

uint32_t Le32(const uint8_t* p) { return MtkImageReader::Le32(p); }
uint32_t Le16(const uint8_t* p) { return MtkImageReader::Le16(p); }

const char* const kBadParam = "Invalid parameter for GetImageData.\n";
const char* const kSizeUnmatch = "Size unmatch.\n";

}  // namespace

const char* MtkImFile::Fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(m_why, sizeof m_why, fmt, ap);
  va_end(ap);
  return m_why;
}

// size bytes at image offset `offset`; mainOnly skips the spare bytes of
// every page. Every field is then assembled little-endian from the bytes.
bool MtkImFile::ReadStruct(uint64_t offset, uint32_t size, uint8_t* out, bool mainOnly, const char** why) {
  const uint64_t pb = m_g.PageBytes();
  if (offset >= uint64_t(m_g.devBlocks) * m_g.pagesPerBlk * pb || !out || size == 0) {
    dbgprintf("offset %d pbuf 0x%X size %d\n", int(offset), unsigned(reinterpret_cast<uintptr_t>(out)), int(size));
    *why = kBadParam;
    return false;
  }
  const MtkImageReader reader(m_api, uint64_t(m_g.imgBlocks) * m_g.pagesPerBlk * pb, m_g.widthBits == 16);
  bool ok;
  if (!mainOnly) {
    ok = reader.Read(offset, size, out);
  } else {
    // The main-area stream from offset on: a start inside a spare area
    // begins at the next page.
    if (offset % pb >= m_g.mainBytes) offset += pb - offset % pb;
    ok = reader.ReadMain(offset - offset % pb, offset % pb, size, out, m_g.mainBytes, uint32_t(pb));
  }
  if (!ok) *why = kSizeUnmatch;
  return ok;
}

const char* MtkImFile::ReadImages(uint64_t offset, uint32_t count, std::vector<Image>& out, const char* what) {
  out.assign(count, Image{});
  if (count == 0) return kBadParam;
  std::vector<uint8_t> raw(size_t(count) * 16);
  const char* why = nullptr;
  if (!ReadStruct(offset, uint32_t(raw.size()), raw.data(), true, &why)) return why;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = &raw[16 * size_t(i)];
    out[i] = {Le32(r), Le32(r + 4), Le32(r + 8), Le32(r + 12)};
    if (uint64_t(out[i].startBlk) + out[i].blkCnt > m_g.progBlocks)
      return Fail("IM File Error: %s %u (startBlk %u, blkCnt %u) runs past block %u", what, i, out[i].startBlk,
                  out[i].blkCnt, m_g.progBlocks);
  }
  return nullptr;
}

const char* MtkImFile::AddRange(uint64_t first, uint64_t end, const char* what, uint32_t index) {
  if (first >= end) return nullptr;
  if (end > m_g.progBlocks)
    return Fail("IM File Error: %s %u runs past block %u", what, index, m_g.progBlocks);
  if (first == 0) return "DummyBlk shouldn't be programmed!";
  for (uint64_t b = first; b < end; ++b) {
    if (m_owner[b]) return Fail("IM File Error: logical block %u lies in two ranges (%s %u)", unsigned(b), what, index);
    m_owner[b] = 1;
  }
  ranges.emplace_back(uint32_t(first), uint32_t(end));
  return nullptr;
}

const char* MtkImFile::Read(FlashProgAPI* api, const Geometry& g) {
  m_api = api;
  m_g = g;
  ranges.clear();
  disks.clear();
  ctrl.clear();
  codeCnt = fsCnt = normalCbrBlockCount = 0;
  uImageIdx = -1;
  const uint64_t blockMain = uint64_t(g.pagesPerBlk) * g.mainBytes;
  if (g.devBlocks == 0 || g.progBlocks > g.devBlocks || blockMain == 0) return "IM File is unmatch with device";
  m_owner.assign(g.devBlocks, 0);
  const char* why = nullptr;

  // Header: 0 pageSize(16) 2 blockSize KiB(16) 8 ioWidth(8) 9 FeatureSet(24)
  // 12 FDMVer(16) 14 ECCVer(16) 16 IMEXVer(32) 32 bootTableOffset
  // 36 imageTableOffset 40 ctrlInfoOffset 44 bootImageCnt(16) 46 imageCnt(16).
  uint8_t h[kHeaderBytes];
  if (!ReadStruct(0, kHeaderBytes, h, true, &why)) return why;
  const uint32_t pageSize = Le16(h), blockSize = Le16(h + 2), ioWidth = h[8];
  const uint32_t feature = Le32(h + 8) >> 8, fdmVer = Le16(h + 12), eccVer = Le16(h + 14), imexVer = Le32(h + 16);
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %u fdmVer %u \n", pageSize, fdmVer);
  if (feature != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1) {
    dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", feature, fdmVer,
              eccVer, imexVer);
    return "IM File is not supported";
  }
  if (blockSize != (blockMain >> 10) || pageSize != g.mainBytes || ioWidth != g.widthBits) {
    dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", blockSize, pageSize,
              ioWidth);
    return "IM File is unmatch with device";
  }
  if ((why = ReadImages(Le32(h + 32), Le16(h + 44), boot, "boot entry"))) return why;
  if ((why = ReadImages(Le32(h + 36), Le16(h + 46), image, "image"))) return why;

  codeCnt = uint32_t(image.size());
  for (uint32_t i = 0; i < image.size(); ++i)
    if (image[i].attr & kFsImage) {
      codeCnt = i;
      break;
    }
  fsCnt = uint32_t(image.size()) - codeCnt;
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %u m_fsImageCnt %u \n", codeCnt, fsCnt);

  // Control info: 32-bit size, then size 32-bit physical block numbers.
  uint8_t sz[4];
  const uint32_t ctrlAt = Le32(h + 40);
  if (!ReadStruct(ctrlAt, 4, sz, true, &why)) return why;
  const uint32_t size = Le32(sz);
  dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %u \n", size);
  if (size >= g.devBlocks) return Fail("IM File Error: control info size %u is not below %u", size, g.devBlocks);
  if (size) {
    std::vector<uint8_t> raw(size_t(size + 1) * 4);
    if (!ReadStruct(ctrlAt, uint32_t(raw.size()), raw.data(), true, &why)) return why;
    ctrl.resize(size);
    for (uint32_t p = 0; p < size; ++p) {
      ctrl[p] = Le32(&raw[4 * (size_t(p) + 1)]);
      if (ctrl[p] >= g.devBlocks) return Fail("IM File Error: control info block %u is %u", p, ctrl[p]);
    }
  }

  for (uint32_t k = 0; k < boot.size(); ++k)
    if ((why = AddRange(boot[k].startBlk, uint64_t(boot[k].startBlk) + boot[k].blkCnt, "boot entry", k))) return why;

  if (codeCnt) {
    for (uint32_t i = 0; i < codeCnt; ++i) {
      if ((image[i].attr & kBImage) && i + 1 != codeCnt) return "B-Image is not the last code image";
      if (image[i].attr & kUImage) {
        if (!(image[codeCnt - 1].attr & kBImage)) return "U-Image is not the last code image";
        uImageIdx = int(i);
      }
    }
    // Code image 0, the CBR image: its first page names how many blocks a
    // CBR copy takes; two copies are programmed, and the image's block
    // count becomes the CBR region's reserve.
    Image& cbr = image[0];
    if (cbr.blkCnt == 0) return "Invalid mImage[0] blocks";
    uint8_t n[4];
    if (!ReadStruct(uint64_t(cbr.startBlk) * g.BlockBytes() + 20, 4, n, true, &why)) return why;
    normalCbrBlockCount = Le32(n);
    dbgprintf("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %u\n", normalCbrBlockCount);
    if (normalCbrBlockCount == 0) return "Invalid mImage[0] blocks";
    if (2 * uint64_t(normalCbrBlockCount) + cbr.startBlk > g.progBlocks)
      return Fail("IM File Error: m_normalCBRBlockCount %u does not fit the device", normalCbrBlockCount);
    cbr.rsvBlkCnt = cbr.blkCnt;
    cbr.blkCnt = 2 * normalCbrBlockCount;
    for (uint32_t i = 0; i < codeCnt; ++i)
      if ((why = AddRange(image[i].startBlk, uint64_t(image[i].startBlk) + image[i].blkCnt, "code image", i)))
        return why;
  }
  if (fsCnt && (why = ReadDisks())) return why;
  m_owner.clear();
  return nullptr;
}

const char* MtkImFile::ReadDisks() {
  dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
  const uint64_t blockMain = uint64_t(m_g.pagesPerBlk) * m_g.mainBytes;
  disks.assign(fsCnt, {});
  const char* why = nullptr;
  for (uint32_t f = 0; f < fsCnt; ++f) {
    const Image& fs = image[codeCnt + f];
    const uint64_t end = uint64_t(fs.startBlk) + fs.blkCnt;
    for (uint64_t at = fs.startBlk; at < end;) {
      const uint32_t k = uint32_t(disks[f].size());
      // Disk header, twelve 32-bit words (taken raw, spare bytes included):
      // 0 tableOffset 1 groupCnt 2 listCnt 3 dataBlkCnt 5 firstSpareIdx
      // 7 tableBytes; the list follows it.
      uint8_t h[kHeaderBytes];
      if (!ReadStruct(at * m_g.BlockBytes(), kHeaderBytes, h, false, &why)) return why;
      Disk d{};
      d.header = uint32_t(at);
      d.tableOffset = Le32(h);
      d.groupCnt = Le32(h + 4);
      d.listCnt = Le32(h + 8);
      d.dataBlkCnt = Le32(h + 12);
      d.firstSpareIdx = Le32(h + 20);
      d.tableBytes = Le32(h + 28);
      // The group counters are the table's last 16 bytes, one 16-bit value
      // a group; entries are 16-bit values before them.
      if (d.tableOffset == 0) return Fail("IM File Error: disk %u of FS image %u has tableOffset 0", k, f);
      if (d.groupCnt == 0 || d.groupCnt > 8)
        return Fail("IM File Error: disk %u of FS image %u has groupCnt %u", k, f, d.groupCnt);
      if (d.tableBytes % 2 || d.tableBytes < 16 + 2 * d.groupCnt || uint64_t(d.dataBlkCnt) * 2 > d.tableBytes - 16)
        return Fail("IM File Error: disk %u of FS image %u has tableBytes %u for %u blocks", k, f, d.tableBytes,
                    d.dataBlkCnt);
      if (d.listCnt < d.dataBlkCnt || d.listCnt > 0xFFFF || d.firstSpareIdx > d.listCnt ||
          kHeaderBytes + uint64_t(d.listCnt) * 4 > uint64_t(d.tableOffset) * m_g.BlockBytes())
        return Fail("IM File Error: disk %u of FS image %u has listCnt %u (firstSpareIdx %u)", k, f, d.listCnt,
                    d.firstSpareIdx);
      d.tableBlocks = uint32_t((uint64_t(d.tableBytes) + blockMain - 1) / blockMain);
      const uint64_t next = at + d.tableOffset + uint64_t(d.tableBlocks) + d.dataBlkCnt;
      if (next > end) return "IM File Error.\n";
      if (d.listCnt) {
        std::vector<uint8_t> raw(size_t(d.listCnt) * 4);
        if (!ReadStruct(at * m_g.BlockBytes() + kHeaderBytes, uint32_t(raw.size()), raw.data(), false, &why))
          return why;
        d.list.resize(d.listCnt);
        for (uint32_t i = 0; i < d.listCnt; ++i) {
          d.list[i] = Le32(&raw[4 * size_t(i)]);
          if ((d.list[i] >> 8) >= m_g.devBlocks || (d.list[i] & 0xFF) >= d.groupCnt)
            return Fail("IM File Error: list entry %u of disk %u of FS image %u is 0x%X", i, k, f, d.list[i]);
        }
      }
      if ((why = AddRange(d.TableStart(), next, "disk", k))) return why;
      disks[f].push_back(std::move(d));
      at = next;
    }
  }
  return nullptr;
}

bool MtkImFile::TableDiskOf(uint32_t b, uint32_t& fs, uint32_t& disk) const {
  for (uint32_t f = 0; f < disks.size(); ++f)
    for (uint32_t k = 0; k < disks[f].size(); ++k) {
      const Disk& d = disks[f][k];
      if (b >= d.TableStart() && b < d.DataStart()) {
        fs = f, disk = k;
        return true;
      }
    }
  return false;
}

namespace {

// One socket's placement state: which physical blocks are bad (or the
// dummy's) and which already hold a logical block.
struct Placer {
  const std::vector<uint32_t>& ctrl;
  std::vector<uint8_t>& bad;
  std::vector<uint8_t> taken;
  MtkImFile::Placement& out;
  bool twice = false;

  bool Bad(uint32_t phys) const { return bad[phys] != 0; }
  void Put(uint32_t logical, uint32_t phys, uint32_t pos) {
    if (taken[phys]) twice = true;
    taken[phys] = 1;
    out.remap[logical] = phys;
    out.blkPos[logical] = pos;
  }
  // Advances q over bad positions; false when the list ends first.
  bool Good(uint64_t& q) const {
    while (q < ctrl.size() && Bad(ctrl[q])) ++q;
    return q < ctrl.size();
  }
};

}  // namespace

MtkImFile::PlaceResult MtkImFile::Place(std::vector<uint8_t>& bad, Placement& out, int dut) const {
  const uint32_t D = m_g.devBlocks, P = m_g.pagesPerBlk;
  out.remap.assign(D, kNone);
  out.blkPos.assign(D, kNone);
  out.tableBytes.assign(D, 0);
  out.patches.clear();
  out.boot.assign(boot.size(), Region{});
  out.code.assign(std::max<uint32_t>(codeCnt, 1), Region{});
  Placer pl{ctrl, bad, std::vector<uint8_t>(D, 0), out};

  // The dummy block on the highest good block.
  uint32_t top = D;
  while (top > 0 && bad[top - 1]) --top;
  if (top == 0) return kNoGoodBlock;
  bad[top - 1] = 1;
  pl.Put(0, top - 1, kNone);

  // More bad blocks in an image's block range than it reserves.
  auto overNum = [&](const Image& im) {
    if (!im.rsvBlkCnt) return false;
    uint32_t n = 0;
    for (uint32_t b = im.startBlk; b < im.startBlk + im.blkCnt; ++b) n += bad[b] != 0;
    return n > im.rsvBlkCnt;
  };
  // The region's last page, end page and the cursor behind it; the cursor
  // may reach the list's end, not pass it.
  auto close = [&](Region& r, uint64_t& q, uint32_t rsv, bool bootRegion) {
    r.lastPage = uint32_t(q * P - 1);
    const uint64_t endPage = rsv ? uint64_t(r.firstPage) + uint64_t(rsv) * P : q * P;
    r.endPage = uint32_t(bootRegion ? endPage : endPage - 1);
    q = endPage / P;
    return endPage < uint64_t(D) * P && q <= std::max<size_t>(ctrl.size(), D);
  };

  // Boot entries: entry 0 on physical blocks upward from 0, the others on
  // the control list from behind entry 0's last block.
  uint64_t q = 0;
  for (uint32_t k = 0; k < boot.size(); ++k) {
    const Image& e = boot[k];
    if (overNum(e)) return kNotEnough;
    for (uint32_t b = e.startBlk; b < e.startBlk + e.blkCnt; ++b, ++q) {
      if (k == 0) {
        while (q < D && bad[q]) ++q;
        if (q >= D) return kNotEnough;
        pl.Put(b, uint32_t(q), uint32_t(q));
      } else {
        if (!pl.Good(q)) return kNotEnough;
        pl.Put(b, ctrl[q], uint32_t(q));
      }
    }
    Region& r = out.boot[k];
    if (k == 0) {
      if (e.blkCnt) {
        const uint32_t last = out.remap[e.startBlk + e.blkCnt - 1];
        auto it = std::find(ctrl.begin(), ctrl.end(), last);
        if (it != ctrl.end()) q = uint64_t(it - ctrl.begin()) + 1;
      }
      r.firstPage = e.startBlk * P;
    } else {
      r.firstPage = uint32_t((e.blkCnt ? out.blkPos[e.startBlk] : q) * P);
    }
    if (!close(r, q, e.rsvBlkCnt, true) || (k > 0 && q > ctrl.size())) return kNotEnough;
  }
  // With one boot entry the BRLYT start is that entry's end.
  out.brlytStart = boot.size() > 1 ? out.boot[1].firstPage : out.boot[0].endPage;
  out.brlytEnd = out.boot.back().endPage;

  // Code images on the control list from the BRLYT's end; the CBR image's
  // two copies keep their nominal positions, a bad one replaced from
  // behind them.
  const uint32_t q0 = out.brlytEnd / P;
  out.cbrPrev = q0 - 1;
  out.cbrFirst = q0;
  out.cbrLast = codeCnt ? q0 + image[0].rsvBlkCnt - 1 : q0 - 1;
  q = q0;
  for (uint32_t u = 0; u < codeCnt; ++u) {
    const Image& im = image[u];
    if (overNum(im)) return kNotEnough;
    uint64_t r = q + 2 * uint64_t(normalCbrBlockCount);
    for (uint32_t b = im.startBlk; b < im.startBlk + im.blkCnt; ++b, ++q) {
      if (u == 0) {
        if (q >= ctrl.size()) return kNotEnough;
        if (!pl.Bad(ctrl[q])) {
          pl.Put(b, ctrl[q], uint32_t(q));
        } else {
          if (!pl.Good(r)) return kNotEnough;
          pl.Put(b, ctrl[r++], uint32_t(q));
        }
      } else {
        if (!pl.Good(q)) return kNotEnough;
        pl.Put(b, ctrl[q], uint32_t(q));
      }
      // The first block takes the image's last position, every later
      // block that of its predecessor.
      if ((im.attr & kMapFirstLast) && b > im.startBlk) {
        std::swap(out.remap[b], out.remap[im.startBlk]);
        std::swap(out.blkPos[b], out.blkPos[im.startBlk]);
      }
    }
    Region& rg = out.code[u];
    if (u == 0) {
      rg.firstPage = q0 * P;
      q = r;
    } else {
      rg.firstPage = out.code[u - 1].endPage + 1;
    }
    if (!close(rg, q, im.rsvBlkCnt, false) || q > ctrl.size()) return kNotEnough;
  }

  // File-system disks: a bad data block takes the next good list entry of
  // its group from firstSpareIdx on, the table blocks the good group-0
  // entries from the list's end down.
  dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", dut);
  for (uint32_t f = 0; f < disks.size(); ++f)
    for (uint32_t k = 0; k < disks[f].size(); ++k) {
      const Disk& d = disks[f][k];
      const std::vector<uint32_t>& L = d.list;
      uint32_t next[8];
      std::fill_n(next, 8, d.firstSpareIdx);
      bool replaced = false;
      for (uint32_t j = 0; j < d.dataBlkCnt; ++j) {
        const uint32_t p = L[j] >> 8, g = L[j] & 0xFF;
        if (!bad[p]) {
          pl.Put(d.DataStart() + j, p, kNone);
          continue;
        }
        uint32_t i = next[g];
        while (i < d.listCnt && ((L[i] & 0xFF) != g || bad[L[i] >> 8])) ++i;
        if (i >= d.listCnt) return kNotEnough;
        pl.Put(d.DataStart() + j, L[i] >> 8, kNone);
        out.patches.push_back({f, k, j, i});
        next[g] = i + 1;
        replaced = true;
      }
      if (replaced) {
        const uint32_t blockMain = P * m_g.mainBytes;
        for (uint32_t n = 0; n < d.tableBlocks; ++n)
          out.tableBytes[d.TableStart() + n] = n + 1 < d.tableBlocks ? blockMain : d.tableBytes - n * blockMain;
      }
      int64_t i = int64_t(d.listCnt) - 1;
      for (uint32_t n = 0; n < d.tableBlocks; ++n, --i) {
        while (i >= int64_t(next[0]) && ((L[size_t(i)] & 0xFF) != 0 || bad[L[size_t(i)] >> 8])) --i;
        if (i < int64_t(next[0])) return kNotEnough;
        pl.Put(d.TableStart() + n, L[size_t(i)] >> 8, kNone);
      }
    }
  return pl.twice ? kTwice : kPlaced;
}
