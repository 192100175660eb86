// The scheme's own blocks: which of them a program job reached on each
// socket, and the power-down verdict on the sockets it did not.
#include <cstdio>
#include <cstring>

#include "core/LM_Phapi.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand_own.cpp";
constexpr uint32_t kNamedMax = 8;  // blocks named in the event-log line
}  // namespace

// Sets up one byte per device block, in which bit k stands for socket index k. A record whose
// length no longer matches m_DevBlocks is released and allocated anew, while a fitting one is just
// zeroed.
void StdNand::OwnBlocksReset() {
  m_bOwnCheckDue = false;
  if (m_pOwnWritten && m_OwnWrittenBlocks != m_DevBlocks) {
    ReleaseHostMem(m_pOwnWritten);
    m_pOwnWritten = nullptr;
  }
  if (!m_pOwnWritten && m_DevBlocks) {
    m_pOwnWritten = static_cast<uint8_t*>(Api().MemAlloc(m_DevBlocks));
    if (!m_pOwnWritten) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
    m_OwnWrittenBlocks = m_DevBlocks;
  }
  if (m_pOwnWritten) std::memset(m_pOwnWritten, 0, m_OwnWrittenBlocks);
}

// Takes one block number per socket. For example, physical {5, 5, 7, 5} sets byte 5 to 0x0B and
// byte 7 to 0x04. A number beyond the record is dropped without an error.
void StdNand::OwnBlocksNote(const uint32_t* physical) {
  if (!m_pOwnWritten) return;
  for (int k = 0; k < kDuts; ++k)
    if (physical[k] < m_OwnWrittenBlocks)
      m_pOwnWritten[physical[k]] = static_cast<uint8_t>(m_pOwnWritten[physical[k]] | (1u << k));
}

void StdNand::OwnBlocksCheck() {
  if (m_bOwnCheckDue && m_pOwnWritten && m_bb_mgr_p) OwnBlocksJudge();
  m_bOwnCheckDue = false;
  // The record lives from power-up to power-down only.
  ReleaseHostMem(m_pOwnWritten);
  m_pOwnWritten = nullptr;
  m_OwnWrittenBlocks = 0;
}

void StdNand::OwnBlocksJudge() {
  BadBlockMgr& s = Scheme();
  const uint8_t active = static_cast<uint8_t>(ActiveDUTMaskGet() & 0x0Fu);
  FlashProgAPI& api = Api();
  uint32_t* list = static_cast<uint32_t*>(api.MemAlloc(m_OwnWrittenBlocks * 4u));
  if (!list) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
  for (int k = 0; k < kDuts; ++k) {
    if (!(active & (1u << k))) continue;
    uint32_t n = s.OwnBlocksGet(k, list, m_OwnWrittenBlocks);
    // The list has room for m_OwnWrittenBlocks entries, so a larger count from the scheme would
    // make the loop below read past its end.
    if (n > m_OwnWrittenBlocks) n = m_OwnWrittenBlocks;
    // A name takes at most 12 characters, ", " and ten digits, and the spare 8 hold ", ..." and
    // the terminating zero.
    char names[kNamedMax * 12 + 8] = "";
    uint32_t missing = 0, first = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = list[i];
      // A block number beyond the record cannot have been noted, so it counts as missing.
      if (b < m_OwnWrittenBlocks && (m_pOwnWritten[b] & (1u << k))) continue;
      if (missing == 0) first = b;
      if (missing < kNamedMax)
        std::snprintf(names + std::strlen(names), sizeof names - std::strlen(names), "%s%u", missing ? ", " : "",
                      static_cast<unsigned>(b));
      else if (missing == kNamedMax)
        std::snprintf(names + std::strlen(names), sizeof names - std::strlen(names), ", ...");
      ++missing;
    }
    if (!missing) continue;
    EvtLine("Socket %d: %u of the scheme's %u own blocks not programmed: %s\n", kDuts - k,
            static_cast<unsigned>(missing), static_cast<unsigned>(n), names);
    // The reported address is the first missing block shifted by 12 bits, so block 3 gives 0x3000
    // whatever the page size.
    MisCompare(PROGRAM, static_cast<uint8_t>(1u << k), first << 12, 0);
  }
  api.MemFree(list);
}

// Gives switched-off sockets a usable block number. With active mask 0x06, {9999, 12, 13, 9999}
// becomes {12, 12, 13, 12}; without an active socket in range the fill is 0.
void StdNand::InactivePhysicalFill(uint32_t* physical) {
  const uint8_t active = static_cast<uint8_t>(ActiveDUTMaskGet() & 0x0Fu);
  uint32_t fill = 0;
  for (int k = 0; k < kDuts; ++k)
    if ((active & (1u << k)) && physical[k] < m_DevBlocks) {
      fill = physical[k];
      break;
    }
  for (int k = 0; k < kDuts; ++k)
    if (!(active & (1u << k))) physical[k] = fill;
}
