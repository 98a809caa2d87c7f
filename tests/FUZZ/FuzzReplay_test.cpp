// Replays every fuzz seed and every reproducer of a past finding through its harness, built here
// without libFuzzer, so that a fixed crash stays fixed under the sanitizers of the test build. A
// harness that crashes takes this test program down with the sanitizer's report; the line before it
// names the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using velmora::fuzz::Harnesses;

namespace {

const fs::path kFuzzDir = fs::path(VELMORA_SOURCE_DIR) / "fuzz";

std::vector<std::string> HarnessNames() {
    std::vector<std::string> names;
    for (const auto& kv : Harnesses())
        names.push_back(kv.first);
    return names;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, SeedsAndReproducersRunClean) {
    const std::string& name = GetParam();
    std::vector<fs::path> inputs = FilesIn(kFuzzDir / "corpus" / name);
    ASSERT_FALSE(inputs.empty()) << "fuzz/corpus/" << name << " needs at least one seed";
    for (const fs::path& repro : FilesIn(kFuzzDir / "repro" / name))
        inputs.push_back(repro);
    for (const fs::path& input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        const std::string bytes = velmora::test::ReadFileBytes(input.string());
        EXPECT_EQ(Harnesses().at(name)(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, FuzzReplay, testing::ValuesIn(HarnessNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// A corpus or reproducer folder without a harness of its name would silently never run.
TEST(FuzzReplay, EveryInputFolderHasItsHarness) {
    ASSERT_FALSE(Harnesses().empty());
    for (const char* kind : {"corpus", "repro"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(kFuzzDir / kind, ec)) {
            if (!entry.is_directory()) continue;
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(Harnesses().count(name), 1u)
                << "fuzz/" << kind << "/" << name << " has no harness fuzz/" << name << ".cpp";
        }
    }
}

} // namespace
