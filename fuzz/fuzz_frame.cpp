// libFuzzer target: the host-frame receive machine and the received-packet
// readers (see frame_fuzz_entry.h). Run it with scripts/fuzz.sh.
#include "fuzz/frame_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return frame_fuzz::FuzzHostFrameInput(data, size);
}
