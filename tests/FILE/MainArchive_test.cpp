/*
 * Checks which file ChooseMainArchive picks for a game folder, given the engine's own executable
 * path. A single NAME.pfs paired with an executable or launcher NAME beats root.pfs; that launcher
 * may be an .exe, a .sh or have no extension, in any letter case, or carry the engine's own name.
 * root.pfs is taken when pairs are absent or ambiguous. An .exe with an appended archive is taken
 * when it is the only one. The engine's own path is returned when nothing qualifies.
 */
#include <gtest/gtest.h>

#include "FILE/MainArchive.h"
#include "FILE/PackTestUtil.h"

using namespace velmora;
using namespace velmora::test;

namespace {

TEST(MainArchive, ChoosesTheArchiveOfAGameFolder) {
    const std::string archive = MakePf0({{"a.txt", "a"}});
    // A minimal DOS header, 62 bytes in all: "MZ", filler up to offset 28, a zero four-byte field
    // there, then more filler. On its own it counts as a plain executable.
    const std::string dosStub =
        "MZ" + std::string(26, '\x90') + std::string(4, '\0') + std::string(30, '\x90');
    // The archive follows the stub, and the last four bytes give its start, 62, so the reader can
    // find it.
    const std::string withArchive = dosStub + archive + LE32(static_cast<uint32_t>(dosStub.size()));
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected; // a name in the folder, or "" for the engine's executable
    } cases[] = {
        {"NAME.exe beside NAME.pfs wins over root.pfs",
         {{"Game.exe", dosStub}, {"Game.pfs", archive}, {"root.pfs", archive}, {"data.pfs", archive}},
         "Game.pfs"},
        {"pairs match in any letter case", {{"GAME.EXE", dosStub}, {"game.pfs", archive}}, "game.pfs"},
        {"two pairs are ambiguous: root.pfs",
         {{"a.exe", dosStub},
          {"a.pfs", archive},
          {"b.exe", dosStub},
          {"b.pfs", archive},
          {"root.pfs", archive}},
         "root.pfs"},
        {"root.pfs alone", {{"root.pfs", archive}, {"voice.pfs", archive}}, "root.pfs"},
        {"the one exe with an appended archive",
         {{"setup.exe", dosStub}, {"game.exe", withArchive}},
         "game.exe"},
        {"two exes with appended archives are ambiguous",
         {{"a.exe", withArchive}, {"b.exe", withArchive}},
         ""},
        {"nothing: the engine's own executable", {{"readme.txt", "hello"}}, ""},
        {"a Linux launcher NAME beside NAME.pfs", {{"mygame", "#!/bin/sh\n"}, {"mygame.pfs", archive}, {"root.pfs", archive}},
         "mygame.pfs"},
        {"a launcher NAME.sh", {{"MyGame.sh", "#!/bin/sh\n"}, {"mygame.pfs", archive}, {"data.pfs", archive}},
         "mygame.pfs"},
        {"NAME and NAME.exe beside NAME.pfs are one pair",
         {{"mygame", "#!/bin/sh\n"}, {"mygame.exe", dosStub}, {"mygame.pfs", archive}, {"root.pfs", archive}},
         "mygame.pfs"},
        {"the engine installed under the game's name", {{"velmora.pfs", archive}, {"root.pfs", archive}},
         "velmora.pfs"},
        {"a file without extension and no archive of its name", {{"README", "x"}, {"root.pfs", archive}}, "root.pfs"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that the files of one case cannot change the choice in
        // the next.
        TempDir dir;
        for (const auto& f : c.files)
            dir.Write(f.first, f.second);
        // Its base name velmora is what lets velmora.pfs win in the case named for the engine's
        // name.
        const std::string got = ChooseMainArchive("/opt/velmora/velmora", dir.Path());
        EXPECT_EQ(got, c.expected.empty() ? "/opt/velmora/velmora" : dir / c.expected) << c.what;
    }
}

} // namespace
