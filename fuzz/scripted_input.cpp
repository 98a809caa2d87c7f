// The `-input` file of headless runs.
#include "APP/CScriptedInput.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

VELMORA_FUZZ_TARGET(scripted_input) {
    velmora::CScriptedInput input;
    input.Parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt",
                [](const std::string&) {});
    return 0;
}
