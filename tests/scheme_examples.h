// What a scheme brings to the conformance suite besides its registration.
//
// - Its example job: examples/schemes/0x<id>.settings (lower-case hex, as
//   `progsim --scheme 0x<id> --settings examples/schemes/0x<id>.settings`
//   takes it), `name=value` lines, a comment line saying what the layout is.
//   Schemes that run on the defaults have none.
// - Where the scheme parses the image: a builder of a valid example image in
//   examples/images/ (which progsim --write-example-image writes too).
//   Without one the suite uses its own patterned image.
// - A promise the scheme breaks on purpose, with the reason:
//       SCHEME_CONFORMANCE_WAIVER(0x8C, scheme_examples::Promise::ReadBack,
//                                 "read-only scheme: a program job writes nothing");
//   That list stays short.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "examples/images/example_images.h"

namespace scheme_examples {

// Pages of 2048 data + 64 spare bytes, 64 pages a block, from logical block 0.
using ImageBuilder = std::vector<uint8_t> (*)(uint32_t blocks);

enum class Promise {
  Outcome,          // every socket ends passed, or failed with an operation and reason
  SameAcrossModes,  // CPU-driven, FPGA-assisted and Zephyr-Feed give the same devices
  FaultIsolation,   // a fault on one socket leaves the other three as without it
  ReadBack,         // a read job returns the image on every passing socket
  NoStateLeak,      // a second job on the same module object gives the same devices
  NothingMissing,   // a short image still gives every passing socket the scheme's own pages
  NothingDropped,   // a device-sized image: every image block with data is on each passing socket,
                    // or the job is refused, or the event log names the region the scheme leaves out
  RoundTrip,        // the image read back from a socket programs that socket's devices again alike
};

struct Waiver {
  uint32_t id;
  Promise promise;
  const char* reason;
};

// The suite's jobs run on a few blocks: the two device-sized example images
// ("Skip_MX31" 0x86, "Generic MPF NFC_IMX_ECC & BBT" 0xAD) are for progsim's
// example jobs, whose test runs them.
inline const std::map<uint32_t, ImageBuilder>& ImageBuilders() {
  static const std::map<uint32_t, ImageBuilder> builders = [] {
    std::map<uint32_t, ImageBuilder> b(example_images::All().begin(), example_images::All().end());
    b.erase(0x86);
    b.erase(0xAD);
    return b;
  }();
  return builders;
}

inline std::vector<Waiver>& Waivers() {
  static std::vector<Waiver> waivers;
  return waivers;
}

inline const char* WaiverFor(uint32_t id, Promise promise) {
  for (const Waiver& w : Waivers())
    if (w.id == id && w.promise == promise) return w.reason;
  return nullptr;
}

struct WaiverRegistrar {
  WaiverRegistrar(uint32_t id, Promise promise, const char* reason) {
    Waivers().push_back({id, promise, reason});
  }
};

}  // namespace scheme_examples

#define SCHEME_EXAMPLES_CAT2(a, b) a##b
#define SCHEME_EXAMPLES_CAT(a, b) SCHEME_EXAMPLES_CAT2(a, b)
#define SCHEME_CONFORMANCE_WAIVER(ID, PROMISE, REASON)                                 \
  static const ::scheme_examples::WaiverRegistrar SCHEME_EXAMPLES_CAT(scheme_waiver_, \
                                                                     __COUNTER__)(ID, PROMISE, REASON)
