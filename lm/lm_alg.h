// The load module's main process and its handshake with the host.
#pragma once
#include <cstdint>

class KVAlgorithm;
class ProgAPI;

// Signals of the handshake; word 0 is the signal number.
constexpr uint32_t kSigAlgorithm = 3;  // host: ProgAPI*, module: KVAlgorithm*
constexpr uint32_t kSigDestroy = 4;

union SIGNAL {
  uint32_t sigNo;
  struct {
    uint32_t sigNo;
    ProgAPI* api;
  } progApi;
  struct {
    uint32_t sigNo;
    KVAlgorithm* alg;
  } algorithm;
};

extern "C" void lm_alg_main();
void LmAlgInit();

// The object the process holds (NULL when none); for tests.
KVAlgorithm* LmAlgObjectGet();
