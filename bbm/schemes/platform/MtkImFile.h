// The IM file of MediaTek V310 images: a 48-byte header on image page 0
// naming a boot table, an image table (code images, then file-system
// images) and a control list of physical blocks; each file-system image a
// run of disks, each with its header, block list and on-device table. Read
// and checked once per job; Place then lays it out on one socket's good
// blocks.
#pragma once
#include <cstdint>
#include <vector>

class FlashProgAPI;

class MtkImFile {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // Image attribute bits.
  static constexpr uint32_t kMapTable = 0x01, kFsImage = 0x04, kUImage = 0x10, kMapAtPage1 = 0x20,
                            kMapFirstLast = 0x40, kBImage = 0x80;
  static constexpr uint32_t kHeaderBytes = 48;

  struct Geometry {
    uint32_t devBlocks;   // D
    uint32_t progBlocks;  // blocks the scheme may place logical blocks in
    uint32_t imgBlocks;   // blocks of the image
    uint32_t pagesPerBlk, mainBytes, spareBytes;
    uint32_t widthBits;  // 8 or 16: an x16 image holds its byte pairs exchanged
    uint64_t PageBytes() const { return uint64_t(mainBytes) + spareBytes; }
    uint64_t BlockBytes() const { return PageBytes() * pagesPerBlk; }
  };

  struct Image {
    uint32_t startBlk, blkCnt, attr, rsvBlkCnt;
  };
  struct Disk {
    uint32_t header;  // image block of its header
    uint32_t tableOffset, groupCnt, listCnt, dataBlkCnt, firstSpareIdx, tableBytes;
    uint32_t tableBlocks;         // T
    std::vector<uint32_t> list;  // physical block << 8 | group
    uint32_t TableStart() const { return header + tableOffset; }
    uint32_t DataStart() const { return TableStart() + tableBlocks; }
    uint32_t End() const { return DataStart() + dataBlkCnt; }
  };
  // A region in pages of positions.
  struct Region {
    uint32_t firstPage, endPage, lastPage;
  };
  // Data block `entry` of disk `disk` of file-system image `fs` took list
  // entry `index`.
  struct Patch {
    uint32_t fs, disk, entry, index;
  };
  // One socket's layout.
  struct Placement {
    std::vector<uint32_t> remap;       // physical block of each logical block
    std::vector<uint32_t> blkPos;      // position of each logical block
    std::vector<uint32_t> tableBytes;  // patched disk-table bytes each logical block carries
    std::vector<Region> boot, code;
    uint32_t brlytStart = 0, brlytEnd = 0, cbrPrev = 0, cbrFirst = 0, cbrLast = 0;
    std::vector<Patch> patches;
  };
  enum PlaceResult {
    kPlaced,
    kNoGoodBlock,  // no block left for the dummy block
    kNotEnough,    // a range, group or list ran out of good blocks
    kTwice,        // two logical blocks on one physical block
  };

  // Reads and checks the IM file; null, or the text of the job's error.
  const char* Read(FlashProgAPI* api, const Geometry& g);
  // Lays the file out on a socket whose bad blocks `bad` flags (D bytes,
  // non-zero bad; the dummy block's is set on return). On failure `out` is
  // left half-built: the caller drops it.
  // dut: the DUT index the debug lines name.
  PlaceResult Place(std::vector<uint8_t>& bad, Placement& out, int dut = 0) const;

  // Logical block ranges [first, end) the job programs: boot entries, code
  // images, and the table and data blocks of every disk.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::vector<Image> boot, image;
  uint32_t codeCnt = 0, fsCnt = 0;
  int uImageIdx = -1;
  std::vector<uint32_t> ctrl;  // phyBlkIdx
  uint32_t normalCbrBlockCount = 0;
  std::vector<std::vector<Disk>> disks;  // per file-system image

  bool LastIsBImage() const { return codeCnt && (image[codeCnt - 1].attr & kBImage); }
  // Table page t of a code image's mapping table lies in page t (t + 1 with
  // kMapAtPage1) of its first block.
  static bool HasMapTable(const Image& im) { return (im.attr & (kMapTable | kMapFirstLast)) != 0; }
  // The disk whose table blocks hold logical block b; false if none.
  bool TableDiskOf(uint32_t b, uint32_t& fs, uint32_t& disk) const;

 private:
  const char* Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool ReadStruct(uint64_t offset, uint32_t size, uint8_t* out, bool mainOnly, const char** why);
  const char* ReadImages(uint64_t offset, uint32_t count, std::vector<Image>& out, const char* what);
  const char* ReadDisks();
  const char* AddRange(uint64_t first, uint64_t end, const char* what, uint32_t index);

  FlashProgAPI* m_api = nullptr;
  Geometry m_g{};
  std::vector<uint8_t> m_owner;  // logical blocks a range holds
  char m_why[160] = {};
};
