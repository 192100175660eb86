// The bad-block scheme interface, the manager base every scheme derives from,
// and the scheme registry.
//
// StdNand knows a scheme only through the virtual operations below, declared
// in slot order (slot 1 Initialize ... slot 43 the destructor), and through
// UnplacedRuleGet after them. Scheme families may add their own virtual
// operations after those; StdNand never calls them. BBMgr_Skip's
// three-argument BlockNumTranslate is the first of them.
//
// Byte order: a page buffer handed to or from StdNand holds the page as the
// controller lays it out. On a 16-bit bus each bus word is two bytes, high
// byte first. Buffers StdNand fills with one 16-bit entry per bus word
// (table and page-check reads) are uint16_t arrays in native order; code
// that reads them works on the word values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/AlgorithmTypes.h"
#include "core/FlashProgAPI.h"

struct ImagePageInfo;

// The source path of the including file from its "bbm/" folder on, for file
// names in errors and in the scheme list.
constexpr const char* BBRelativeFile(const char* path) {
  const char* rel = path;
  for (const char* p = path; *p; ++p)
    if (p[0] == '/' && p[1] == 'b' && p[2] == 'b' && p[3] == 'm' && p[4] == '/') rel = p + 1;
  return rel;
}
#define BB_SRC_FILE (BBRelativeFile(__FILE__))

// A line of a scheme's own source file. Code a family shares raises its
// checks with the scheme's file and this line, never a line of its own file.
struct BBSource {
  const char* file;
  uint16_t line;
};
#define BB_SOURCE (BBSource{BB_SRC_FILE, static_cast<uint16_t>(__LINE__)})

class BadBlockMgr {
 public:
  // The record every scheme is built from.
  struct BB_SCHEME_PARAMS {
    uint32_t dev_blocks;
    uint32_t img_blocks;
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;
    uint32_t page_size;   // main-area bus words
    uint32_t spare_size;  // spare-area bus words
    FlashProgAPI* flashapi_p;
    uint8_t dev_width;  // bits: 8 or 16
    uint32_t die_area_start;
    uint32_t die_data_start;
    uint32_t die_area_end;
    uint32_t die_data_end;
    uint32_t dev_user_max;  // 0: none
  };

  // How PageDataGet hands out data. A null pointer: no data for that socket
  // (mode 1) or for every socket (mode 0); the page is left out there.
  enum DATA_MODE_E : int {
    DATA_MODE_COMMON = 0,   // data[0] for all sockets
    DATA_MODE_PER_DUT = 1,  // data[k] for DUT k
  };

  enum BB_SUPPORT_QUERY_E : int {
    BB_QUERY_NAME = 0,  // const char*
    BB_QUERY_ID = 1,    // 32-bit ID in the pointer-sized answer
    BB_QUERY_FILE = 2,  // const char*
    BB_QUERY_CTOR = 3,  // BBConstructFn
  };

  enum ALIGNED_BUF_E : int { ALIGNED_BUF_LM = 1 };

  enum BBMARK_STYLE_E : int {
    BBMARK_DEFAULT = 0,
    BBMARK_PAGECHECK = 1,
    BBMARK_TABLE = 2,
  };

  // Codes of a special bad-block-mark array: one per spare bus word from the
  // first, ended by SBM_END.
  enum SPECIAL_BBMARK_E : uint16_t {
    SBM_NONE = 0,
    SBM_WORD_ALL = 1,
    SBM_WORD_ANY = 2,
    SBM_LOBYTE_ALL = 3,
    SBM_LOBYTE_ANY = 4,
    SBM_HIBYTE_ALL = 5,
    SBM_HIBYTE_ANY = 6,
    SBM_END = 15,
  };

  // One entry of a socket's bad-block list. aux starts at 0 for every new set
  // of devices; replacement schemes keep the replacement block there.
  struct BB_LIST_ENTRY {
    uint32_t block;
    uint32_t aux;
  };

  using BBConstructFn = BadBlockMgr* (*)(BB_SCHEME_PARAMS*);
  using BBQueryFn = bool (*)(BB_SUPPORT_QUERY_E, void**);

  static constexpr int kMaxSchemes = 256;
  static constexpr int kDuts = 4;
  static constexpr int kEvtLineMax = 85;

  BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t width,
              uint32_t die_area_start, uint32_t die_data_start, uint32_t die_area_end,
              uint32_t die_data_end, uint32_t dev_user_max, uint32_t bb_mark_offset);
  BadBlockMgr(const BadBlockMgr&) = delete;
  BadBlockMgr& operator=(const BadBlockMgr&) = delete;

  // ---- slots 1 to 43 ----
  virtual void Initialize();                                                  // 1
  virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys) = 0;      // 2
  virtual uint32_t NumBlocksProgGet() = 0;                                    // 3
  virtual uint32_t NumBlocksReadGet() = 0;                                    // 4
  virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page);    // 5
  virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) {  // 6
    return NumWordsProgPerPageGet(block, page);
  }
  virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                           ImagePageInfo& info);                              // 7
  virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                               ImagePageInfo& info);                          // 8
  virtual int ReportBadBlock(uint16_t dutMask, uint32_t block);              // 9
  virtual int ReportBackBadBlock(uint8_t* /*scanTable*/) { return 0; }      // 10
  virtual void NewDevicesNotify();                                            // 11
  virtual int BadBlocksReadNotify();                                          // 12
  virtual void NewImageDataNotify() {}                                        // 13
  virtual uint32_t GetBadBlockMarkOffset() { return m_bb_mark_offset; }      // 14
  virtual void PostBadBlockInfo();                                            // 15
  virtual int GetBlocksToMarkBad(int* /*counts*/, uint32_t** /*blocks*/, uint8_t* /*pageData*/,
                                 int* /*pages*/) {                            // 16
    return 2;
  }
  virtual void CleanUpGetBlocksToMarkBad(int* /*counts*/, uint32_t** /*blocks*/) {}  // 17
  virtual int FillBadBlocksWithZeros() { return 0; }                          // 18
  virtual int EraseBadBlockBeforeFillWithZeros() { return 0; }                // 19
  virtual int HasSpecialBBmark() { return 0; }                                // 20
  virtual uint16_t* GetSpecialBBmark() { return nullptr; }                    // 21
  // By default the scheme's own logical blocks (OwnLogicalBlockCount): none.
  virtual int GetNumBlocksPreProg() { return static_cast<int>(OwnLogicalBlockCount()); }  // 22
  virtual uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys);                     // 23
  // The skip translation from `start` on; 40 only for a socket that is active.
  virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t start);  // 24
  // Reverses the bytes of every width-bit unit of n bytes; dst null: in
  // place, n 0: one page, width 0: the bus width.
  virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width);   // 25
  virtual int BBMDisturbBlankCheck() { return 0; }                            // 26
  // src holds n 16-bit words as StdNand reads a table page (n 0: one page).
  // Width 8 gives each word's low byte; width 16 each word high byte first.
  virtual void BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n, uint8_t width);  // 27
  virtual BBMARK_STYLE_E BB_QueryStyle() { return BBMARK_DEFAULT; }           // 28
  virtual int BB_InitialHandleBBMark() { return 1; }                          // 29
  virtual int BB_MarkQueryPage(int /*index*/, int /*block*/, int& /*page*/, uint16_t* /*expected*/,
                               uint16_t* /*mask*/) {                          // 30
    return 0;
  }
  virtual int BB_MarkAnalyzePageResult(int /*index*/, int /*block*/, uint16_t* /*result*/) {  // 31
    return 0xFF00;
  }
  virtual int BB_MarkGetNumPages(int /*block*/) { return 0; }                 // 32
  virtual int BB_TableQueryPage(int /*index*/, int& /*block*/, int& /*page*/) { return 0; }  // 33
  virtual int BB_TableAnalyzeResult(int /*index*/, uint16_t** /*pages*/) { return 0; }       // 34
  virtual int BB_TableGetNumPages() { return 0; }                             // 35
  virtual int BB_GetBadBlockInfo(uint8_t* /*scanTable*/) { return 0; }       // 36
  virtual int GetPIValue(uint32_t* /*value*/, uint32_t /*index*/) { return 0; }  // 37
  virtual int QueryExpOnChipECCState(int /*block*/) { return 0; }             // 38
  virtual int NeedBBMStyleErase() { return 0; }                               // 39
  virtual int ErrorBitsAllowedPerPage(int /*block*/) { return -1; }           // 40
  virtual int ErrorBitsAllowedPerSector(int block) { return ErrorBitsAllowedPerPage(block); }  // 41
  virtual int TotallyErrorBitsAllowedInBlock(int /*block*/) { return -1; }    // 42
  virtual ~BadBlockMgr();                                                     // 43

  // ---- the scheme's own blocks ----
  // The device blocks of DUT `dut` that hold the scheme's own pages (tables,
  // mirrors, block maps, control and context blocks, boot copies): up to
  // `max` of them into `blocks`; returns how many there are. A program job
  // that ends with one of them not programmed on a socket fails that socket
  // at power-down. Asked after the power-up's bad-block reports. Default:
  // the blocks of OwnLogicalBlockGet.
  virtual uint32_t OwnBlocksGet(int dut, uint32_t* blocks, uint32_t max);
  // Own pages that sit on logical blocks of the scheme's program range and
  // do not depend on image data: their count (known from the settings, at
  // Initialize already) and the i-th block. These are programmed on the
  // first program pass whatever the host's window covers (slots 22/23).
  virtual uint32_t OwnLogicalBlockCount() { return 0; }
  virtual uint32_t OwnLogicalBlockGet(uint32_t /*index*/) { return 0xFFFFFFFFu; }
  // ---- asked by the program walk, after the slots ----
  // An image block no socket receives: at or beyond NumBlocksProgGet, or
  // switched out of the program selection by the scheme.
  struct UnplacedRule {
    uint32_t last;    // the last image block the same rule covers (>= the block asked for)
    const char* why;  // why the scheme leaves them unprogrammed; null: the scheme reads them itself
  };
  // The scheme's rule for such a block. False: it has none, so image data
  // there would be lost, and the job is refused.
  virtual bool UnplacedRuleGet(uint32_t /*block*/, UnplacedRule* /*rule*/) { return false; }
  // An image block of the placed range whose image data the scheme's own
  // pages (tables, maps, control blocks, copies) replace: the rule for it
  // and the blocks after it up to rule->last. False: the image's own data
  // goes there.
  virtual bool ReplacedRuleGet(uint32_t /*block*/, UnplacedRule* /*rule*/) { return false; }
  // Why the scheme leaves image block `block` off DUT `dut` (PageDataGet
  // gives that socket no data for it) by its own layout; null: it has no
  // such rule, and image data there fails that socket.
  virtual const char* SocketDropRuleGet(uint32_t /*block*/, int /*dut*/) { return nullptr; }

  // ---- services for schemes ----
  int MgrLogMsg(const char* text, int bufLen);
  uint32_t UserDataSizeCheck(uint32_t maxBytes);
  // Whether the job's image holds a byte of logical block `logical`: an own
  // block it does not reach is pre-programmed from an erased window.
  bool ImageReaches(uint32_t logical) {
    return uint64_t(logical) * m_pages_per_blk * m_page_sz_bytes < JobImageBytes(*m_flashapi_p);
  }
  uint32_t GetBadBlockTable(uint32_t dut, uint32_t** table);
  static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }
  int SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
  // Runs the destructor and gives the object's aligned-buffer block back.
  void DeleteObj();
  // The display name the registry built this object under (null when it was
  // built otherwise).
  const char* SchemeNameGet() const { return m_scheme_name; }

  // ---- registry ----
  static int AddBBScheme(BBQueryFn query);
  static int GetAllBBSchemes();
  // Builds the scheme the job setting `name` (default "Bad block handling
  // type") selects.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* name);
  static bool GetBBSchemeCallBack(int id, BBQueryFn* found);
  static bool BBSchemeGetName(BBQueryFn query, const char** name);
  static bool BBSchemeGetID(BBQueryFn query, uint32_t* id);
  static bool BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** object);
  // Registered schemes in registry order, for listings.
  static int BBSchemeCount();
  static BBQueryFn BBSchemeAt(int index);  // null outside 0 .. count - 1
  // The answer of a scheme file's query function from its record.
  static bool BBQueryAnswer(BB_SUPPORT_QUERY_E query, void** answer, const char* name,
                            const char* file, uint32_t id, BBConstructFn ctor);

  // Places the object in LM_Phapi's aligned buffer; never answers null.
  static void* operator new(size_t size, ALIGNED_BUF_E);
  // Gives the block back when a constructor raises.
  static void operator delete(void* p, ALIGNED_BUF_E);

  static const char* const m_spec_func_RBA_start;
  static const char* const m_spec_func_RBA_size;
  static const char* const m_spec_func_UBA_start;
  static const char* const m_spec_func_BB_type;
  static const char* const m_spec_func_spare_area_type;
  static const char* const m_spec_func_needed_good_blk_start;
  static const char* const m_spec_func_needed_good_blk_size;

 protected:
  // Objects live in the aligned buffer and go with DeleteObj, never delete.
  static void operator delete(void*) {}

  // Places a T built from the record in the aligned buffer: the body of every
  // scheme class's static Construct.
  template <class T>
  static BadBlockMgr* PlaceScheme(const BB_SCHEME_PARAMS* p, uint32_t bb_mark_offset = 0) {
    return new (ALIGNED_BUF_LM)
        T(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size, p->spare_size,
          p->flashapi_p, p->dev_width, p->die_area_start, p->die_data_start, p->die_area_end,
          p->die_data_end, p->dev_user_max, bb_mark_offset);
  }
  // The rule of a block that no partition's data holds, for layouts of
  // `count` partitions: span(i, &first, &last) gives partition i's blocks
  // (false: not in use); it is named prefix + (i + number). Past a
  // partition's data, between partitions or after the last one; the reason
  // is written to why.
  template <class Span>
  bool PartitionGapRule(uint32_t block, uint32_t count, Span span, const char* prefix, uint32_t number, char* why,
                        size_t whyLen, UnplacedRule* rule) const {
    uint32_t last = m_dev_blocks ? m_dev_blocks - 1 : 0;
    if (block > last) return false;
    bool beyondAll = true;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t first = 0, end = 0;
      if (!span(i, &first, &end)) continue;
      if (block >= first && block <= end) {
        std::snprintf(why, whyLen, "past the Length of %s%u", prefix, i + number);
        *rule = {end < last ? end : last, why};
        return true;
      }
      if (first > block) {
        beyondAll = false;
        if (first - 1 < last) last = first - 1;
      }
    }
    *rule = {last, beyondAll ? "after the last partition" : "outside every partition"};
    return true;
  }

  // ---- helpers over the bad-block lists (valid after Initialize) ----
  // The skip walk: the smallest p >= logical with p = logical + the number of
  // DUT's listed blocks b, start <= b <= p. Never itself a listed block.
  uint64_t SkipWalk(int dut, uint32_t logical, uint32_t start) const;
  bool BlockListed(int dut, uint32_t block) const;
  // Listed blocks of the DUT with first <= b <= last.
  uint32_t ListedInRange(int dut, uint32_t first, uint32_t last) const;
  // The first block at or after `from` that the DUT does not list (may be at
  // or beyond m_dev_blocks).
  uint64_t NextGoodBlock(int dut, uint64_t from) const;
  // The DUT's k-th good block (k = 0: the highest) below `limit`, counted
  // down (reverse skip, for tables and boot code kept at the device's top);
  // kNoGoodBlock when it has fewer good blocks there.
  static constexpr uint64_t kNoGoodBlock = ~uint64_t(0);
  uint64_t KthGoodBelow(int dut, uint64_t limit, uint32_t k) const;
  // Fills map[firstLogical .. lastLogical] with the DUT's good blocks from
  // firstPhys on, in order; returns the next unused candidate. Entries whose
  // block would be at or beyond m_dev_blocks get 0xFFFFFFFF. The caller
  // bounds lastLogical by the map's size.
  uint64_t SkipMapRange(int dut, uint32_t* map, uint32_t firstLogical, uint32_t lastLogical,
                        uint32_t firstPhys) const;
  // Whether the image holds anything but 0xFF in the logical block's pages,
  // read through the host into `page` (m_page_sz_bytes); bytes past the
  // image's end hold nothing.
  bool ImageBlockHasData(uint32_t logical, uint8_t* page);
  // A socket the scheme cannot serve: event-log line, then the host's
  // SocketFailReport (READ, DUT bit, address 0, data). Returns the host's
  // answer (0: the job must fail).
  int SocketFail(int dut, const char* text, uint16_t data = 1);
  // Raises through the host with a formatted text; fmt null raises without.
  [[noreturn]] void BBRaise(uint32_t code, uint16_t line, const char* file, const char* fmt, ...)
      __attribute__((format(printf, 5, 6)));
  // The same for code a family shares, at a line of the scheme's own file.
  [[noreturn]] void BBRaise(uint32_t code, BBSource at, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

  // ---- fields; a scheme may set m_blk_bad_max before the base Initialize ----
  uint32_t m_dev_blocks;
  uint32_t m_img_blocks;
  uint32_t m_die_area_start;
  uint32_t m_die_data_start;
  uint32_t m_dev_user_max;
  uint32_t m_die_area_end;
  uint32_t m_die_data_end;
  uint32_t m_pages_per_blk;
  uint32_t m_page_size;
  uint32_t m_mainarea_sz_words;
  uint32_t m_spare_size;
  uint32_t m_full_page_size;
  uint32_t m_mainarea_sz_bytes;
  uint32_t m_spare_sz_bytes;
  uint32_t m_full_page_sz_bytes;
  uint32_t m_page_sz_bytes;
  uint32_t m_dev_word_size;
  uint32_t m_dev_width;
  uint32_t m_prog_spare;
  uint32_t m_blk_bad_max;
  uint32_t m_needed_good_blk_start;
  uint32_t m_needed_good_blk_size;
  uint8_t m_initialized;
  FlashProgAPI* m_flashapi_p;
  BB_LIST_ENTRY* m_bad_blk_list[kDuts];
  uint32_t* m_bb_table;
  uint32_t m_bad_blk_listed[kDuts];
  uint32_t m_bad_blk_found[kDuts];
  uint32_t m_bb_mark_offset;
  uint32_t m_post_info_cnt;
  // Entries each list (and the scratch array) was allocated with.
  uint32_t m_bad_blk_cap;
  const char* m_scheme_name = nullptr;

 private:
  friend struct BBRegistryAccess;

  void FreeLists();
  void RequireInitialized(uint16_t line) const;
  static void RegistryCheck(FlashProgAPI* api);
  // Raises 553 for a record no scheme can be built from.
  static void ParamsRequire(const BB_SCHEME_PARAMS* params);

  static BBQueryFn BBQ_Ptrs[kMaxSchemes];
  static int iNumBBQEntries;
  static int iRefusedBBQEntries;  // registrations refused by a full registry or a null query
  static bool bRegistryChecked;
};

using BB_SCHEME_PARAMS = BadBlockMgr::BB_SCHEME_PARAMS;

// Parameter list and forwarding arguments of a scheme constructor, so that a
// scheme class writes `BBMgr_X(BB_SCHEME_CTOR_PARAMS) : Base(BB_SCHEME_CTOR_ARGS)`.
#define BB_SCHEME_CTOR_PARAMS                                                                   \
  uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,       \
      uint32_t page_size, uint32_t spare_size, FlashProgAPI *api, uint8_t width,               \
      uint32_t die_area_start, uint32_t die_data_start, uint32_t die_area_end,                 \
      uint32_t die_data_end, uint32_t dev_user_max, uint32_t bb_mark_offset
#define BB_SCHEME_CTOR_ARGS                                                                     \
  dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, width,       \
      die_area_start, die_data_start, die_area_end, die_data_end, dev_user_max, bb_mark_offset
