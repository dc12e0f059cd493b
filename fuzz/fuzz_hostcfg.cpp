// libFuzzer target: the Host.cfg reader (see hostcfg_fuzz_entry.h). Run it
// with scripts/fuzz.sh <runs> fuzz_hostcfg.
#include "fuzz/hostcfg_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return file_fuzz::FuzzHostCfgInput(data, size);
}
