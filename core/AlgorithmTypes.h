// Enumerations shared by the algorithm, the engine driver and the schemes.
#pragma once
#include <cstdint>

namespace AlgorithmTypes {

enum ALGO_TYPE_E : uint32_t {
  ALGO_TYPE_DEFAULT = 1,
  ALGO_TYPE_FLASH = 2,
  ALGO_TYPE_3 = 3,
  ALGO_TYPE_4 = 4,
  ALGO_TYPE_STDNAND = 5,
  ALGO_TYPE_6 = 6,
  ALGO_TYPE_8 = 8,
  ALGO_TYPE_9 = 9,
};

enum ALG_SUPPORT_QUERY_E : uint32_t {
  ALG_QUERY_BASIC = 0,
  ALG_QUERY_ZF = 2,
};

// Operation code reported with a socket failure.
enum DEV_OP_E : uint32_t {
  ID_CHECK = 0,
  BLANK_CHECK = 1,
  ERASE = 2,
  PROGRAM = 3,
  VERIFY = 5,
  READ = 6,
  BBT_READ = 7,
  NO_FAILURE = 23,
};

enum OSC_FREQ_E : uint32_t {
  OSC_FREQ_DEFAULT = 0,
};

}  // namespace AlgorithmTypes

enum PROG_API_TYPE_E : uint32_t {
  PROG_API_GENERIC = 1,
  PROG_API_FLASH = 2,
};

// Host pin identifiers; the NAND control pins sit at 160 and up.
using PIN_NAME_E = uint32_t;
using PIN_LEVEL_E = uint32_t;

constexpr int MAX_SOCKET_NUM = 4;
