#include "bbm/schemes/platform/BBMgr_Datalight_v3.h"

#include <cstdio>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgrDatalight_v3::~BBMgrDatalight_v3() { dbgprintf("BBMgrDatalight_v3: dtor\n"); }

int BBMgrDatalight_v3::BMPBufferGenerate() {
  auto* map = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(MapEntries() * 4u));
  if (!map) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");
  const bool refused = GenerateSockets(map);
  m_flashapi_p->MemFree(map);
  return refused ? 1 : 0;
}

bool BBMgrDatalight_v3::MapSocket(int s, uint32_t* map, const char** why) {
  const uint32_t top = BlockMapGenerate(s, map, true);
  if (top == kNoBmpPair) {
    *why = "No two adjacent good blocks for the block map, %d bad blocks on DUT%d \n";
    return false;
  }
  m_bmp_phys[s] = top - 1;
  return true;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int s, uint32_t* map, bool fromTop) {
  const uint32_t last = m_dev_blocks - 1;
  const uint32_t entries = MapEntries();
  for (uint32_t k = 0; k < entries; ++k) map[k] = ffx::kMapFree;
  BB_LIST_ENTRY* list = m_bad_blk_list[s];
  const uint32_t n = m_bad_blk_listed[s];
  // Initialize keeps R within the map, so every RBA block has its entry.
  for (uint32_t i = n; i-- > 0 && list[i].block >= m_rba_start;) {
    const uint32_t k = last - list[i].block;
    map[k] = ffx::kMapBad;
    char line[64];
    std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", unsigned(s), unsigned(k));
    m_flashapi_p->EvtLogWrite(line);
  }
  uint32_t top = kNoBmpPair;
  for (int64_t k = 0; k + 3 <= int64_t(m_rba_size); ++k)
    if (map[k] == ffx::kMapFree && map[k + 1] == ffx::kMapFree) {
      map[k] = map[k + 1] = ffx::kMapBmp;
      top = last - uint32_t(k);
      break;
    }
  if (top == kNoBmpPair) return top;

  int64_t c = fromTop ? int64_t(last) : int64_t(top) - 2;
  for (uint32_t i = 0; i < n; ++i) {
    if (list[i].block >= m_rba_start) continue;
    while (c >= int64_t(m_rba_start) && map[last - c] != ffx::kMapFree) --c;
    if (c < int64_t(m_rba_start)) BBRaise(553, __LINE__, kFile, "BlockMapGenerate found too many blocks!\n");
    list[i].aux = uint32_t(c);
    map[last - c] = list[i].block | ffx::kMapReplaces;
    --c;
  }
  return top;
}

uint32_t BBMgrDatalight_v3::DclEccGenerate(const uint8_t* data, uint32_t length) {
  if (length != 512) ExcErrorMsg(32, __LINE__, kFile, "assert failed: length == 512");
  const uint32_t code = EccParity512(data);
  const uint32_t lp = code & 0x3FFFFu, cp = code >> 18;
  const uint32_t total = (lp ^ lp >> 1) & 1u;  // parity of every data bit
  // Above the nine line-parity pairs the interleave carries NOT total in
  // the even and 1 in the odd bits of four more pairs.
  const uint32_t high = total ? 0xAAu : 0xFFu;
  return (~(lp << 6 | cp) & 0xFFFFFFu) | high << 24;
}

BB_SCHEME_REGISTER("Datalight FlashFX Pro 3.0", 0x4C, BBMgrDatalight_v3::Construct);
