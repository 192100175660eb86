// Load-module configuration block (read by the kernel's loader) and the
// identification block (read by the host). Words are in the controller's
// byte order, big-endian on the target.
#pragma once
#include <cstdint>

constexpr uint32_t kLmConfigMagic = 0x2BAD4ADA;

struct LmConfigBlock {
  uint32_t magic;
  uint32_t capacity;
  uint32_t textLen;
  uint32_t reserved12;
  uint32_t reserved16;
  const void* self;  // filled in at link time
  uint32_t reserved24[3];
  char title[32];
  char text[4096];
};

struct AlgoSignatureBlock {
  char maker[40];
  char text[1000];
};

// In sections of the same names; the symbols live in a namespace so that
// they do not clash with the section names.
namespace lm {
extern const LmConfigBlock lm_configuration;
extern const AlgoSignatureBlock algo_signature;
}  // namespace lm

#if defined(LM_TARGET_BUILD)
#include <cstddef>
static_assert(sizeof(LmConfigBlock) == 4164, "configuration block size");
static_assert(offsetof(LmConfigBlock, self) == 20 && offsetof(LmConfigBlock, title) == 36 &&
                  offsetof(LmConfigBlock, text) == 68,
              "configuration block layout");
static_assert(sizeof(AlgoSignatureBlock) == 1040, "identification block size");
#endif
