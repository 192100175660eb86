// The scheme registry: filled by the scheme files' static initialisers in
// link order, read-only afterwards.
#include <cstdio>
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {

const char* const kFile = BB_SRC_FILE;
const char ErrMsgQueryBBScheme[] = "Error querying BadBlocking Scheme";
const char ErrMsgConBBScheme[] = "Error constructing BadBlocking Scheme";

// Raises through the given host, or the registered one when there is none.
[[noreturn]] void Raise(FlashProgAPI* api, uint32_t code, uint16_t line, const char* msg) {
  if (api) api->ErrorRaise(code, line, kFile, msg);
  ExcErrorMsg(code, line, kFile, msg);
}

}  // namespace

// Constant-initialised, so registrations may run before anything else.
BadBlockMgr::BBQueryFn BadBlockMgr::BBQ_Ptrs[BadBlockMgr::kMaxSchemes] = {};
int BadBlockMgr::iNumBBQEntries = 0;
int BadBlockMgr::iRefusedBBQEntries = 0;
bool BadBlockMgr::bRegistryChecked = false;

int BadBlockMgr::AddBBScheme(BBQueryFn query) {
  // A refused scheme is remembered rather than printed: this runs during
  // static initialisation, before the debug port can be relied on.
  bRegistryChecked = false;
  if (!query || iNumBBQEntries >= kMaxSchemes) {
    ++iRefusedBBQEntries;
    return -1;
  }
  BBQ_Ptrs[iNumBBQEntries++] = query;
  return iNumBBQEntries;
}

void BadBlockMgr::RegistryCheck(FlashProgAPI* api) {
  if (bRegistryChecked) return;
  char msg[200];
  if (iRefusedBBQEntries) {
    dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
    std::snprintf(msg, sizeof msg, "BadBlocking scheme registry: %d scheme(s) not registered (%d registered, at most %d)",
                  iRefusedBBQEntries, iNumBBQEntries, kMaxSchemes);
    Raise(api, 552, __LINE__, msg);
  }
  for (int i = 0; i < iNumBBQEntries; ++i) {
    uint32_t a = 0;
    if (!BBSchemeGetID(BBQ_Ptrs[i], &a)) continue;
    for (int j = i + 1; j < iNumBBQEntries; ++j) {
      uint32_t b = 0;
      if (!BBSchemeGetID(BBQ_Ptrs[j], &b) || a != b) continue;
      const char* na = nullptr;
      const char* nb = nullptr;
      BBSchemeGetName(BBQ_Ptrs[i], &na);
      BBSchemeGetName(BBQ_Ptrs[j], &nb);
      std::snprintf(msg, sizeof msg, "Duplicate BadBlocking Scheme ID=0x%X: \"%.60s\" and \"%.60s\"", a,
                    na ? na : "?", nb ? nb : "?");
      Raise(api, 552, __LINE__, msg);
    }
  }
  bRegistryChecked = true;
}

bool BadBlockMgr::BBQueryAnswer(BB_SUPPORT_QUERY_E query, void** answer, const char* name,
                                const char* file, uint32_t id, BBConstructFn ctor) {
  if (!answer) return false;
  switch (query) {
    case BB_QUERY_NAME:
      *answer = const_cast<char*>(name);
      return true;
    case BB_QUERY_ID:
      *answer = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      return true;
    case BB_QUERY_FILE:
      *answer = const_cast<char*>(file);
      return true;
    case BB_QUERY_CTOR:
      *answer = reinterpret_cast<void*>(ctor);
      return true;
  }
  return false;
}

bool BadBlockMgr::BBSchemeGetID(BBQueryFn query, uint32_t* id) {
  void* answer = nullptr;
  if (!query || !query(BB_QUERY_ID, &answer)) return false;
  *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer));
  return true;
}

bool BadBlockMgr::BBSchemeGetName(BBQueryFn query, const char** name) {
  *name = nullptr;
  void* answer = nullptr;
  if (!query || !query(BB_QUERY_NAME, &answer) || !answer) return false;
  *name = static_cast<const char*>(answer);
  return true;
}

int BadBlockMgr::BBSchemeCount() { return iNumBBQEntries; }

BadBlockMgr::BBQueryFn BadBlockMgr::BBSchemeAt(int index) {
  return index >= 0 && index < iNumBBQEntries ? BBQ_Ptrs[index] : nullptr;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BBQueryFn* found) {
  *found = nullptr;
  RegistryCheck(nullptr);
  for (int i = 0; i < iNumBBQEntries; ++i) {
    uint32_t v = 0;
    if (BBSchemeGetID(BBQ_Ptrs[i], &v) && v == static_cast<uint32_t>(id)) {
      *found = BBQ_Ptrs[i];
      return true;
    }
  }
  return false;
}

int BadBlockMgr::GetAllBBSchemes() {
  RegistryCheck(nullptr);
  char buf[2048];
  size_t used = 0;
  auto flush = [&] {
    if (used) ose::dbgwrite(buf, used);
    used = 0;
  };
  auto add = [&](const char* text) {
    size_t n = std::strlen(text);
    if (n > sizeof buf - used) flush();
    if (n > sizeof buf) n = sizeof buf;
    std::memcpy(buf + used, text, n);
    used += n;
    if (used >= 1024) flush();
  };
  add("Registered Bad Blocking schemes are:\n");
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BBQueryFn q = BBQ_Ptrs[i];
    if (!q) ExcErrorMsg(32, __LINE__, kFile, "assert failed: fpQuery!=NULL");
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    void* ctor = nullptr;
    char line[256];
    if (q(BB_QUERY_NAME, &name) && q(BB_QUERY_ID, &id) && q(BB_QUERY_FILE, &file) && q(BB_QUERY_CTOR, &ctor)) {
      std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                    name ? static_cast<const char*>(name) : "",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)),
                    file ? static_cast<const char*>(file) : "");
    } else {
      std::snprintf(line, sizeof line, "%s\n", ErrMsgQueryBBScheme);
    }
    add(line);
  }
  flush();
  return iNumBBQEntries;
}

void BadBlockMgr::ParamsRequire(const BB_SCHEME_PARAMS* p) {
  // Bounds that keep every size, address and table derived from the record
  // inside 32 bits and inside the failure-address fields.
  char why[80];
  if (!p)
    std::snprintf(why, sizeof why, "no scheme parameters");
  else if (!p->flashapi_p)
    std::snprintf(why, sizeof why, "no host object");
  else if (p->dev_width != 8 && p->dev_width != 16)
    std::snprintf(why, sizeof why, "bus width %u (8 or 16)", static_cast<unsigned>(p->dev_width));
  else if (p->dev_blocks == 0 || p->dev_blocks > 0x100000u)
    std::snprintf(why, sizeof why, "device blocks %u (1 to 1048576)", p->dev_blocks);
  else if (p->pages_per_blk == 0 || p->pages_per_blk > 4096u)
    std::snprintf(why, sizeof why, "pages per block %u (1 to 4096)", p->pages_per_blk);
  else if (p->page_size == 0 || p->page_size > 0x10000u || p->spare_size > 0x10000u - p->page_size)
    std::snprintf(why, sizeof why, "page of %u + %u words (1 to 65536 in all)", p->page_size, p->spare_size);
  else
    return;
  char msg[160];
  std::snprintf(msg, sizeof msg, "%s: invalid scheme parameters, %s", ErrMsgConBBScheme, why);
  Raise(p ? p->flashapi_p : nullptr, 553, __LINE__, msg);
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* name) {
  FlashProgAPI* api = params ? params->flashapi_p : nullptr;
  ParamsRequire(params);
  RegistryCheck(api);
  char msg[160];

  char selector[100];
  std::snprintf(selector, sizeof selector, "%s", name ? name : m_spec_func_BB_type);
  uint32_t id = 0;
  if (!api->SFValueGet(selector, &id)) {
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", selector);
    Raise(api, 553, __LINE__, msg);
  }

  BBQueryFn query = nullptr;
  if (!GetBBSchemeCallBack(static_cast<int>(id), &query)) {
    char text[120];
    std::snprintf(text, sizeof text, "Unsupported %s", selector);
    std::snprintf(msg, sizeof msg, "%s ID=0x%2X", text, id);
    Raise(api, 553, __LINE__, msg);
  }

  const char* schemeName = nullptr;
  if (!BBSchemeGetName(query, &schemeName)) Raise(api, 553, __LINE__, ErrMsgQueryBBScheme);
  std::snprintf(msg, sizeof msg, "Bad blocking scheme = %s", schemeName);
  api->EvtLogWrite(msg);

  void* ctor = nullptr;
  if (!query(BB_QUERY_CTOR, &ctor) || !ctor) Raise(api, 553, __LINE__, ErrMsgConBBScheme);
  BadBlockMgr* scheme = reinterpret_cast<BBConstructFn>(ctor)(params);
  if (scheme) scheme->m_scheme_name = schemeName;
  return scheme;
}

bool BadBlockMgr::BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** object) {
  void* ctor = nullptr;
  if (!query || !query(BB_QUERY_CTOR, &ctor) || !ctor) return false;
  ParamsRequire(params);
  *object = reinterpret_cast<BBConstructFn>(ctor)(params);
  return true;
}
