// velmora-tool check on small games: each kind of mistake with its exact file:line, the count and
// the exit status; then the demo and the end-to-end games, which must check clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "FILE/PackTestUtil.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Runs check on dir with stderr folded into stdout, so the per-line diagnostics and the closing
// summary end up in out in the order printed. It returns the process's exit status. The single
// quotes keep paths with spaces as one shell word.
int Check(const std::string& dir, std::string& out) {
    return test::RunCommand("'" + test::ToolBinary() + "' check '" + dir + "' 2>&1", &out);
}

} // namespace

// Each case builds a fresh game folder from its files and compares the tool's whole output
// exactly, so the line order, the message wording and the summary all count. The expectations also
// fix what passes: a $-variable as a value or jump target, [font face=Arial] and [lyprop id=a
// foo=1] bring no report. Letter lines are read case-insensitively, backslashes in names are
// accepted, and names are found through extensions and inside root.pfs, whose packed.iet is
// checked under its own name.
TEST(CheckTool, ReportsEachKindOfMistakeWhereItStands) {
    // One game to check: a label for failure messages, files by relative path, the full expected
    // output and the exit status.
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Ends with the summary line, whose nouns are singular for a count of one ("1 error"), as
        // the cases show.
        std::string expected;
        // 1 whenever any error is reported; warnings alone still give 0, as the letter-line case
        // shows with 2 warnings.
        int status;
    } cases[] = {
        {"a clean game",
         {{"main.iet", "[lyc id=bg file=bg]\n[splay file=bgm]\n[jump label=end]\n*end\n[exit]\n"},
          {"bg.png", "x"},
          {"bgm.ogg", "x"}},
         "0 errors, 0 warnings\n",
         0},
        {"unknown tags; macros from macro.iet and from [macroadd] are known",
         {{"main.iet", "[greet]\n[nosuch a=1]\n[extra]\n[macroadd file=more.iet]\n"},
          {"macro.iet", "*greet\n[return]\n"},
          {"more.iet", "*extra\n[return]\n"}},
         "main.iet:2: error: unknown tag [nosuch] (not a built-in tag, and no macro has this name)\n"
         "1 error, 0 warnings\n",
         1},
        {"parameters a tag does not take, missing ones, and values that cannot be",
         {{"main.iet", "[jump labl=x]\n[lyc file=bg]\n[wait time=fast]\n[lyprop id=a alpha=half]\n"
                       "[wait time=$t.x]\n[lyprop id=a foo=1]\n[exec command=jump]\n"},
          {"bg.png", "x"}},
         "main.iet:1: error: [jump] takes no parameter \"labl\"\n"
         "main.iet:2: error: [lyc] needs the parameter \"id\"\n"
         "main.iet:3: error: [wait time=fast]: \"fast\" is not a number\n"
         "main.iet:4: error: [lyprop alpha=half]: \"half\" is not a number\n"
         "main.iet:7: error: [exec command=jump]: \"jump\" is not one of "
         "rclick,hide,backlog,automode,skip,fullscreen\n"
         "5 errors, 0 warnings\n",
         1},
        {"targets that do not exist and labels defined twice",
         {{"main.iet", "[jump file=sub label=nowhere]\n[call file=gone.iet]\n*dup\n*dup\n"
                       "[setonclick id=b label=missing]\n[link label=dup]x[/link]\n"
                       "[jump file=$t.f label=nowhere]\n[jump label=$t.l]\n[jump file=sub label=here]\n"},
          {"sub.iet", "*here\n"}},
         "main.iet:1: error: [jump label=nowhere]: no label *nowhere in sub.iet\n"
         "main.iet:2: error: [call file=gone.iet]: script not found\n"
         "main.iet:4: error: label *dup is defined twice (first on line 3)\n"
         "main.iet:5: error: [setonclick label=missing]: no label *missing in main.iet\n"
         "4 errors, 0 warnings\n",
         1},
        {"files through the engine's lookup: case, backslashes, extensions, archives",
         {{"main.iet",
           "[lyc id=a file=Images\\\\BG]\n[lyc id=b file=nothere]\n[seplay id=1 file=se\\\\Click]\n"
           "[video file=op]\n[font face=my.ttf size=20]\n[font face=Arial]\n[lyc id=c file=bg2]\n"
           "[call file=packed]\n[video file=intro]\n"},
          {"images/bg.png", "x"},
          {"se/click.wav", "x"},
          {"intro.mja", "x"},
          {"root.pfs", test::MakePf0({{"bg2.png", "x"}, {"packed.iet", "[nosuch]\n"}})}},
         "main.iet:2: error: [lyc file=nothere]: image not found\n"
         "main.iet:4: error: [video file=op]: movie not found\n"
         "main.iet:5: error: [font face=my.ttf]: font file not found\n"
         "packed.iet:1: error: unknown tag [nosuch] (not a built-in tag, and no macro has this name)\n"
         "4 errors, 0 warnings\n",
         1},
        {"closers without openers, [if] without [/if], [lua] without [/lua]",
         {{"main.iet",
           "[/ruby]\n[/link]\n[chgmsg id=n]\n[/chgmsg]\n[/chgmsg]\n[if estimate=1]\n[font size=20]\n"
           "[/font]\n[else]\n[lua]\nx = 1\n"}},
         "main.iet:1: error: [/ruby] without [ruby] before it\n"
         "main.iet:2: error: [/link] without [link] before it\n"
         "main.iet:5: error: [/chgmsg] without [chgmsg] before it\n"
         "main.iet:6: error: [if] without [/if]\n"
         "main.iet:10: error: [lua] without [/lua]: its code and the rest of the file are dropped\n"
         "5 errors, 0 warnings\n",
         1},
        {"an unclosed tag is named at the line it opened",
         {{"main.iet", "[rt]\n[jump\nlabel=\"x\n[exit]\n"}},
         "main.iet:2: error: this tag is not closed: it and the rest of the file are dropped\n"
         "1 error, 0 warnings\n",
         1},
        {"UTF-8 without CHARSET=utf-8",
         {{"main.iet", "1a\n\xE3\x81\x82\xE3\x81\x84\n"}},
         "main.iet:2: error: the script looks like UTF-8, but system.ini has no CHARSET=utf-8\n"
         "1 error, 0 warnings\n",
         1},
        {"bytes that are not UTF-8 in a UTF-8 game",
         {{"system.ini", "[WINDOWS]\nCHARSET=utf-8\n"}, {"main.iet", "\xE3\x81\x82\n\xFF\n"}},
         "main.iet:2: error: bytes that are not text in the game's character set\n"
         "1 error, 0 warnings\n",
         1},
        {"letter lines without tag.ini are line tags: a warning each",
         {{"main.iet", "hello world\nBye\n"}},
         "main.iet:1: warning: this line is read as a line tag, not text\n"
         "main.iet:2: warning: this line is read as a line tag, not text\n"
         "0 errors, 2 warnings\n",
         0},
        {"a bracketed tag later in a text line is no line tag",
         {{"main.iet", "[&linetag allow=0]\nWaiting.[l]\n"}},
         "main.iet:2: error: unknown tag [l] (not a built-in tag, and no macro has this name)\n"
         "1 error, 0 warnings\n",
         1},
        {"with tag.ini, letter lines are the author's line tags",
         {{"main.iet", "bg a\n"}, {"tag.ini", "[bg]\n0=file\n"}, {"macro.iet", "*bg\n[return]\n"}},
         "0 errors, 0 warnings\n",
         0},
    };
    for (const Case& c : cases) {
        // A new folder per case, so one game's files can never be found by the next case's lookup.
        test::TempDir game;
        for (const auto& [name, content] : c.files)
            game.Write(name, content);
        std::string out;
        // On failure the case name and the full output are printed, since the status alone does
        // not say which line went wrong.
        EXPECT_EQ(Check(game.Path(), out), c.status) << c.name << "\n" << out;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Checks real games rather than built ones: the demo, the starter game made by new, and every
// folder under tests' games that has a main.iet. Each must print the clean summary unless it is
// listed with its deliberate faults.
TEST(CheckTool, TheDemoAndTheEndToEndGamesCheckCleanButForTheirDeliberateFaults) {
    namespace fs = std::filesystem;
    const std::string clean = "0 errors, 0 warnings\n";
    // What a game's test makes deliberately wrong, and what its test writes before playing.
    const std::map<std::string, std::string> deliberate = {
        {"text_chgmsg", "main.iet:9: error: [/chgmsg] without [chgmsg] before it\n1 error, 0 warnings\n"},
        {"text_link", "main.iet:2: error: [/link] without [link] before it\n"
                      "main.iet:5: error: [link label=nowhere]: no label *nowhere in main.iet\n"
                      "2 errors, 0 warnings\n"},
        {"ui_field", "bad.iet:2: error: [ime left=abc]: \"abc\" is not a number\n1 error, 0 warnings\n"},
        // The missing picture is what its strip shows; the reload game's files are written by its test.
        {"dev_mode", "main.iet:5: error: [lyc file=nothere.png]: image not found\n"
                     "reload/main.iet:5: error: [splay file=bgm.wav]: sound not found\n"
                     "reload/main.iet:6: error: [call file=edit.iet]: script not found\n"
                     "reload/main.iet:7: error: [jump file=scene.iet]: script not found\n"
                     "4 errors, 0 warnings\n"},
    };
    // save_load's test writes slot.iet before playing, so the copy is given a one-line script
    // under that name, and the check finds the file.
    const std::map<std::string, std::string> written = {{"save_load", "slot.iet"}};

    std::string out;
    // The demo must also exit with 0, not just print the clean summary.
    EXPECT_EQ(Check(std::string(VELMORA_TEST_DIR) + "/../examples/demo", out), 0) << out;
    EXPECT_EQ(out, clean) << "examples/demo";

    // The starter game an author begins from.
    test::TempDir starter;
    // ASSERT stops here if new failed, since checking a folder that was never made would only add
    // a confusing second failure.
    ASSERT_EQ(test::RunCommand("'" + test::ToolBinary() + "' new '" + starter.Path() + "/game' 2>&1", &out), 0)
        << out;
    // Only the output is compared; a clean summary already implies status 0.
    Check(starter.Path() + "/game", out);
    EXPECT_EQ(out, clean) << "velmora-tool new";

    const fs::path games = fs::path(VELMORA_TEST_DIR) / "games";
    // Guards against the loop quietly visiting nothing, for example when the games folder moves:
    // more than 10 games must have been checked.
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(games)) {
        // Folders without main.iet, such as a folder of shared files, are not games and are
        // skipped.
        if (!fs::exists(entry.path() / "main.iet")) continue;
        const std::string name = entry.path().filename().string();
        // Played as the game tests play them: with the shared images beside the scripts.
        test::TempDir copy;
        // Works on a temporary copy, so the extra images and any written script never touch the
        // source tree.
        fs::copy(entry.path(), copy.Path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The files in lib are copied flat into the game's root, overwriting any same-named file
        // there.
        for (const auto& image : fs::directory_iterator(games / "lib"))
            fs::copy(image.path(), fs::path(copy.Path()) / image.path().filename(),
                     fs::copy_options::overwrite_existing);
        auto file = written.find(name);
        if (file != written.end()) copy.Write(file->second, "[return]\n");
        auto fault = deliberate.find(name);
        const std::string expected = fault == deliberate.end() ? clean : fault->second;
        // The status is not compared because the games with deliberate faults exit with 1. The
        // exact output covers both kinds of game.
        Check(copy.Path(), out);
        EXPECT_EQ(out, expected) << name;
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// The README section between the two markers must equal the output of tags byte for byte. Editing
// the tag table without regenerating the README fails here.
TEST(TagsTool, TheReadmeHoldsTheReferenceGeneratedFromTheTagTable) {
    std::string generated;
    ASSERT_EQ(test::RunCommand("'" + test::ToolBinary() + "' tags", &generated), 0);
    const std::string readme = test::ReadFileBytes(std::string(VELMORA_TEST_DIR) + "/../README.md");
    const std::string begin = "<!-- tag reference: generated by velmora-tool tags -->\n";
    // a is where the opening marker starts and b where the closing one starts. The compared text
    // runs from just past the opening marker up to b.
    const size_t a = readme.find(begin), b = readme.find("<!-- end of tag reference -->");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(readme.substr(a + begin.size(), b - a - begin.size()), generated)
        << "run scripts/tag-reference.sh to bring the README up to date";
    // A spot check on one row's format, so that an empty or reformatted table cannot match an
    // equally stale README.
    EXPECT_NE(generated.find("| `lyc` | `id` (required): text, `file` (required): image file"),
              std::string::npos);
}
