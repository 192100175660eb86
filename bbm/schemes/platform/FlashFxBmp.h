// The FlashFX 3.x block-map design shared by the FlashFX 3.0/4.1 schemes and
// the TI X-Loader layout: the reserved block area (RBA) at the device end,
// the block-map page (BMP) with its parity-protected header and reserve map,
// and the two reserve walks that fill that map.
//
// FlashFxBmpBase holds what the 3.0 scheme and its MarvelECC copy do alike
// (areas, buffers, translation, page data, the special mark); each scheme
// class adds only how it builds its pages (slot 44).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace ffx {

// Reserve-map entry values.
constexpr uint32_t kMapFree = 0xFFFFFFFFu;
constexpr uint32_t kMapBad = 0x7FFFFFFEu;
constexpr uint32_t kMapBmp = 0x7FFFFFFFu;
constexpr uint32_t kMapReplaces = 0x80000000u;  // OR the bad user block

// Entries of the reserve map in a page of `mainBytes`.
inline uint32_t MapEntries(uint32_t mainBytes) { return mainBytes < 32 ? 0 : (mainBytes - 32) / 4; }

// The block-size code of the header: 32 KiB .. 2 MiB as 15 .. 21, any other
// size unchanged.
uint32_t BlockSizeCode(uint32_t blockBytes);

// Number of 1 bits.
unsigned BitCount(uint32_t v);

// What the header of a BMP page says.
struct BmpHeader {
  uint32_t rbaStart;  // with its parity bit already set
  uint16_t sizeCode;  // with its parity bit
  uint16_t reserved;  // R with its parity bit
  uint16_t pageClass;
};

// Writes one BMP copy into page (pageBytes, main area mainBytes): header,
// the map's MapEntries(mainBytes) entries, 0xFF over the rest and the
// spare; on a 16-bit bus the bytes of every pair are exchanged afterwards.
void BuildBmpPage(uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, const BmpHeader& h, const uint32_t* map,
                  int copy, bool x16);

// The map entry of a replaced user block: the block with the top bit.
uint32_t MarvelMapEntry(uint32_t block, uint32_t userStart);

// The MarvelECC reserve walk over a socket's ascending list: map entry k
// describes block lastBlock - k. Writes the replacement words of the list's
// user entries (those from userStart on; the ones below take no candidate)
// and returns the physical block of BMP copy 0. Fails (false) when the walk
// would leave the RBA (rbaStart .. lastBlock) or the map.
bool MarvelReserveWalk(BadBlockMgr::BB_LIST_ENTRY* list, uint32_t n, uint32_t lastBlock, uint32_t rbaStart,
                       uint32_t* map, uint32_t mapEntries, uint32_t* bmpPhys, uint32_t userStart = 0,
                       uint32_t (*entryOf)(uint32_t block, uint32_t userStart) = MarvelMapEntry);

}  // namespace ffx

class FlashFxBmpBase : public BadBlockMgr {
 public:
  FlashFxBmpBase(BB_SCHEME_CTOR_PARAMS);
  ~FlashFxBmpBase() override;

  void Initialize() override;                                          // 1
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;  // 2
  uint32_t NumBlocksProgGet() override { return m_bmp_block + 2; }    // 3
  uint32_t NumBlocksReadGet() override { return m_bmp_block; }        // 4
  uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;  // 5
  uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;  // 6
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info) override;                      // 7
  int BadBlocksReadNotify() override;                                  // 12
  void NewImageDataNotify() override {}                                // 13
  int HasSpecialBBmark() override { return m_dev_word_size == 2 ? 1 : 0; }  // 20
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }      // 21
  // The two BMP copies, built at power-up from the bad blocks alone.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_bmp_block + index; }

  // Slot 44: both BMP pages of every socket; true when the host refused a
  // socket failure report.
  virtual int BMPBufferGenerate() = 0;

  // Odd parity (mode 1; any other mode even parity) in `bit` of v.
  void InsertParityBit(uint32_t& v, int mode, int bit);
  void InsertParityBit(uint16_t& v, int mode, int bit);

 protected:
  // After the base Initialize, with R reserved blocks: counts, buffers,
  // areas and their checks, U and its selection, the special mark.
  void InitializeAreas(uint32_t r);
  // The header fields of this device's BMP pages.
  virtual ffx::BmpHeader Header();
  // Both copies of socket s from its map.
  void BuildPages(int s, const uint32_t* map);
  // The count checks of a socket with n listed blocks: event-log line and
  // failure report each; true when the socket is failed. *refused is set
  // when the host refused a report.
  bool CountChecks(int s, uint32_t n, bool* refused);
  // The per-socket part of slot 44 over a map scratch: count checks, the
  // scheme's map (MapSocket), both pages, then FinishPages. True when the
  // host refused a failure report.
  // Sockets in leaveMask are left as LeaveSocket leaves them.
  bool GenerateSockets(uint32_t* map, uint8_t leaveMask = 0);
  // Fills socket s's map, replacement words and m_bmp_phys[s]; false with
  // the event-log text in `why` when the reserve cannot take the socket.
  virtual bool MapSocket(int s, uint32_t* map, const char** why) = 0;
  virtual void FinishPages(int /*s*/) {}
  // A socket the scheme does not serve: no map, its blocks stay where they
  // are, its BMP pages stay erased.
  void LeaveSocket(int s);
  uint32_t MapEntries() const { return ffx::MapEntries(m_mainarea_sz_bytes); }

  uint32_t m_rba_start;
  uint32_t m_rba_size;
  uint32_t m_uba_start;
  uint32_t m_bmp_block;
  uint32_t m_page_buf_sz;
  uint8_t* m_bmp_page[kDuts][2];
  uint8_t* m_ff_page;
  uint16_t* m_special_bbmark_p;
  uint32_t m_last_block;
  uint32_t m_bmp_phys[kDuts];
};
