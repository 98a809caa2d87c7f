// The one convention every fuzz harness follows, so adding a reader to the fuzzing costs one file.
//
//   // fuzz/png.cpp
//   #include "FuzzTarget.h"
//   VELMORA_FUZZ_TARGET(png) {   // the name is the file's name
//       ...feed data/size to the reader...
//       return 0;
//   }
//
// Built by `make fuzz` (clang, VELMORA_LIBFUZZER defined) the macro becomes libFuzzer's entry point
// and each harness is a program of its own. Built by the plain compiler for `make test`, it registers
// the harness by name instead, and the replay test feeds it fuzz/corpus/NAME/* and fuzz/repro/NAME/*.
//
// A harness must not keep state between calls that changes what a later input does, must not write
// outside a temporary folder, and must not print (the fuzzer runs it millions of times).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace velmora {
namespace fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// Every harness linked into this program, by name (only without libFuzzer).
std::map<std::string, Entry>& Harnesses();
bool Register(const char* name, Entry entry);

} // namespace fuzz
} // namespace velmora

#ifdef VELMORA_LIBFUZZER
#define VELMORA_FUZZ_REGISTER(NAME)                                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                                \
        return VelmoraFuzz_##NAME(data, size);                                                               \
    }
#else
#define VELMORA_FUZZ_REGISTER(NAME)                                                                          \
    static const bool velmoraFuzzRegistered_##NAME = velmora::fuzz::Register(#NAME, VelmoraFuzz_##NAME);
#endif

#define VELMORA_FUZZ_TARGET(NAME)                                                                            \
    static int VelmoraFuzz_##NAME(const uint8_t* data, size_t size);                                         \
    VELMORA_FUZZ_REGISTER(NAME)                                                                              \
    static int VelmoraFuzz_##NAME(const uint8_t* data, size_t size)
