// The two data blocks the loader and the host read before any code runs.
#include "lm/lm_config.h"

// One "KEY=value" line per setting, each closed by its own newline. The literals join into one
// string, whose length the block below records.
#define LM_CONFIG_TEXT                                         \
  "OSE_LM_IDENTITY=5812047E\n"                                 \
  "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n" \
  "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"    \
  "OSE_LM_POOL_SIZE=0x8000\n"                                  \
  "OSE_LM_SUPERVISOR_MODE=YES\n"                               \
  "OSE_LM_MAIN_NAME=5812047E\n"                                \
  "OSE_LM_MAIN_STACK_SIZE=0x1000\n"                            \
  "OSE_LM_MAIN_PRIORITY=20\n"

// Counts the characters without the closing NUL, as textLen does. Lengthening a value stops the
// build until 270 is brought up to date.
static_assert(sizeof(LM_CONFIG_TEXT) - 1 == 270, "configuration text length");

namespace lm {

// "used" keeps the block in the object file although no code calls for it.
__attribute__((section("lm_configuration"), used))
const LmConfigBlock lm_configuration = {
    kLmConfigMagic,
    sizeof(lm_configuration.text),
    sizeof(LM_CONFIG_TEXT) - 1,
    0,
    0,
    &lm::lm_configuration,
    {0, 0, 0},
    "OSE load module",
    LM_CONFIG_TEXT,
};

// __DATE__ and __TIME__ are those of this file's own compilation.
__attribute__((section("algo_signature"), used))
const AlgoSignatureBlock algo_signature = {
    "Veltrane Corporation Algorithm",
    "OS=OSE 4.3.1\n"
    "Compiler=GCC " __VERSION__ "\n"
    "Builddate=" __DATE__ " " __TIME__ "\n",
};

}  // namespace lm
