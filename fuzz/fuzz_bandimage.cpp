// libFuzzer target: one reader of outside files (see reader_fuzz_entries.h).
// Run it with scripts/fuzz.sh <runs> fuzz_bandimage.
#include "fuzz/reader_fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return file_fuzz::FuzzBandImageInput(data, size);
}
