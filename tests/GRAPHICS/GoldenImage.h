// Exact comparison of a composed frame with a golden PNG under tests/GRAPHICS/golden/. With
// VELMORA_UPDATE_GOLDEN=1 the golden file is (re)written instead. A mismatch writes NAME.actual.png
// and NAME.diff.png (changed pixels white on black) under the build tree's golden-out/ folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FILE/CBinaryStream.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"

namespace velmora {
namespace test {

// Colour bytes only: the target's alpha byte is never written by the layers.
inline void CopyOpaque(ISurface& from, CSurface& to) {
    (void)to.Init(from.GetWidth(), from.GetHeight(), ISurface::PIXEL_BITS_24, 0);
    // Each source row is read at four bytes a pixel, as a 32-bit surface stores them. The copy's
    // 24-bit format also uses four bytes a pixel, so the offsets match, and its alpha byte is
    // forced to 255.
    for (int y = 0; y < from.GetHeight(); ++y) {
        const uint8_t* s = from.GetLine(y);
        uint8_t* d = to.GetLine(y);
        for (int x = 0; x < from.GetWidth() * 4; x += 4) {
            d[x] = s[x];
            d[x + 1] = s[x + 1];
            d[x + 2] = s[x + 2];
            d[x + 3] = 255;
        }
    }
}

inline bool WritePng(ISurface& surface, const std::string& path) {
    CPng png;
    CBinaryStream out;
    // Save returns true on failure, while this helper returns true on success.
    if (png.Save(surface, out, 6)) return false;
    const CMemoryInfo& bytes = out.Flatten();
    std::FILE* f = nullptr;
    if (CreateFileWithDirectories(path, &f) || !f) return false;
    bool ok = std::fwrite(bytes.GetData(), 1, bytes.GetSize(), f) == bytes.GetSize();
    // ok is taken before closing and fclose is still checked, so a failed flush also reports
    // failure.
    return std::fclose(f) == 0 && ok;
}

inline ::testing::AssertionResult MatchesGolden(ISurface& frame, const std::string& name) {
    CSurface actual;
    CopyOpaque(frame, actual);
    const std::string golden = std::string(VELMORA_TEST_DIR) + "/GRAPHICS/golden/" + name + ".png";
    const char* update = std::getenv("VELMORA_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the golden file, and then nothing is compared.
    if (update && std::string(update) == "1") {
        if (!WritePng(actual, golden)) return ::testing::AssertionFailure() << "cannot write " << golden;
        return ::testing::AssertionSuccess();
    }
    CSurface expected;
    CFile file;
    CPng png;
    if (file.Open(golden) || png.Load(&expected, file))
        return ::testing::AssertionFailure() << "no golden image " << golden << " (run with VELMORA_UPDATE_GOLDEN=1)";
    // With different sizes same is false, so the loop is skipped and only the actual image is
    // written.
    bool same = expected.GetWidth() == actual.GetWidth() && expected.GetHeight() == actual.GetHeight();
    int differing = 0;
    CSurface diff;
    (void)diff.Init(actual.GetWidth(), actual.GetHeight(), ISurface::PIXEL_BITS_24, 0);
    // The diff starts opaque black, and each differing pixel turns white.
    diff.Fill(0xff000000);
    for (int y = 0; same && y < actual.GetHeight(); ++y) {
        const uint8_t* a = actual.GetLine(y);
        const uint8_t* e = expected.GetLine(y);
        for (int x = 0; x < actual.GetWidth(); ++x) {
            // Only the blue, green and red bytes are compared; alpha is ignored.
            if (a[x * 4] != e[x * 4] || a[x * 4 + 1] != e[x * 4 + 1] || a[x * 4 + 2] != e[x * 4 + 2]) {
                ++differing;
                diff.GetLine(y)[x * 4] = diff.GetLine(y)[x * 4 + 1] = diff.GetLine(y)[x * 4 + 2] = 255;
            }
        }
    }
    if (same && differing == 0) return ::testing::AssertionSuccess();
    // Outputs go under the build tree, so a failing run leaves the golden folder untouched.
    const std::string out = std::string(VELMORA_BINARY_DIR) + "/golden-out/";
    WritePng(actual, out + name + ".actual.png");
    // The diff has the actual frame's size, so it is written only when the sizes agree.
    if (same) WritePng(diff, out + name + ".diff.png");
    return ::testing::AssertionFailure() << name << ": " << (same ? std::to_string(differing) + " pixels differ"
                                                                   : std::string("size differs"))
                                         << "; see " << out;
}

} // namespace test
} // namespace velmora
