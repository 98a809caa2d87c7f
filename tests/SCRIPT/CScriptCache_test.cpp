/*
 * Checks CScriptCache against real files in a temporary folder: names found with or without the
 * .iet extension, a label index for each file, Lua blocks run once at load, tag.ini read through
 * the same factory, character-set warnings, and parsing on demand. CFolderFile opens each
 * requested path below one folder. CFolderFactory gives the cache a new CFolderFile for every file
 * it reads. CacheFixture ties a temp folder, that factory and a cache together. A loaded file
 * stays cached, so later loads of it read nothing from disk until Clear.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

#include "FILE/CFile.h"
#include "SCRIPT/CScriptCache.h"
#include "SCRIPT/CVelmoraParser.h"
#include "support/TestSupport.h"

using namespace velmora;

namespace {

// Plain files below one folder, the way the game folder serves them to the engine.
class CFolderFile : public CFile {
public:
    explicit CFolderFile(std::string folder) : m_folder(std::move(folder)) {}
    // Paths are relative to the folder and joined to it with a slash, so "main.iet" opens
    // folder/main.iet.
    bool Open(const std::string& path) override { return OpenPlain(m_folder + "/" + path); }

private:
    std::string m_folder;
};

class CFolderFactory : public CFileFactory {
public:
    explicit CFolderFactory(std::string folder) : m_folder(std::move(folder)) {}
    // A new file object for each call, each opening below the same folder.
    std::unique_ptr<CFile> Create() override { return std::make_unique<CFolderFile>(m_folder); }

private:
    std::string m_folder;
};

// Members are built in declaration order, which matters: files uses dir's path, and cache uses
// files.
struct CacheFixture : ::testing::Test {
    test::TempDir dir;
    CFolderFactory files{dir.Path()};
    CScriptCache cache{files};
};

TEST_F(CacheFixture, FindsNamesWithAndWithoutTheExtension) {
    // Three lines give three blocks: two labels and a text line.
    dir.Write("main.iet", "*start\n1a\n*second\n");
    dir.Write("plain", "1b");

    std::string name = "main";
    ASSERT_FALSE(cache.LoadScript(name));
    // LoadScript rewrites the name to the file it found, main.iet for main.
    EXPECT_EQ(name, "main.iet");
    ASSERT_NE(cache.Find("main.iet"), nullptr);
    EXPECT_EQ(cache.Find("main.iet")->size(), 3u);

    // Cached under the long name: the short one is renamed without touching the disk.
    dir.Write("main.iet", "");
    name = "main";
    ASSERT_FALSE(cache.LoadScript(name));
    EXPECT_EQ(name, "main.iet");
    // Still three blocks, although the file on disk is now empty.
    EXPECT_EQ(cache.Find("main.iet")->size(), 3u);

    name = "plain";
    ASSERT_FALSE(cache.LoadScript(name));
    // A file without the extension keeps its name as given.
    EXPECT_EQ(name, "plain");

    name = "missing";
    // A missing file fails, leaves the name unchanged and caches nothing.
    EXPECT_TRUE(cache.LoadScript(name));
    EXPECT_EQ(name, "missing");
    EXPECT_EQ(cache.Find("missing"), nullptr);
}

TEST_F(CacheFixture, LabelIndexLaterLabelWinsAndClearForgetsRemovedLabels) {
    // Blocks 0 to 3 are *x, 1a, *y and *x, so x maps to 3, the later of its two labels, and y maps
    // to 2.
    dir.Write("a.iet", "*x\n1a\n*y\n*x\n");
    std::string name = "a.iet";
    ASSERT_FALSE(cache.LoadScript(name));
    int32_t index = -1;
    ASSERT_FALSE(cache.FindLabel("a.iet", "x", index));
    EXPECT_EQ(index, 3);
    ASSERT_FALSE(cache.FindLabel("a.iet", "y", index));
    EXPECT_EQ(index, 2);
    // An unknown label fails, and so does any label of a file never loaded.
    EXPECT_TRUE(cache.FindLabel("a.iet", "z", index));
    EXPECT_TRUE(cache.FindLabel("b.iet", "x", index));

    // The edited file is read again only after Clear, and its old labels are gone.
    dir.Write("a.iet", "*x\n");
    ASSERT_FALSE(cache.LoadScript(name));
    // Without Clear the cached copy is used, so y is still found.
    ASSERT_FALSE(cache.FindLabel("a.iet", "y", index));
    cache.Clear();
    EXPECT_FALSE(cache.IsLoaded("a.iet"));
    ASSERT_FALSE(cache.LoadScript(name));
    // Read again after Clear, the file has only *x, at block 0, and y is gone.
    EXPECT_TRUE(cache.FindLabel("a.iet", "y", index));
    ASSERT_FALSE(cache.FindLabel("a.iet", "x", index));
    EXPECT_EQ(index, 0);
}

TEST_F(CacheFixture, LuaBlocksRunOnceAtLoadAndErrorsAreLogged) {
    dir.Write("l.iet", "[lua]good()[/lua]\n1a\n[lua]\nbad()[/lua]\n[lua]unclosed");
    std::vector<std::string> scripts, logs;
    std::vector<int32_t> levels;
    // The handler signals failure by returning true and filling in the error; only the script
    // containing bad fails.
    cache.SetLuaHandler([&](const std::string& script, std::string& error) {
        scripts.push_back(script);
        if (script.find("bad") == std::string::npos) return false;
        error = "attempt to call a nil value";
        return true;
    });
    cache.SetLogHandler([&](int32_t level, const std::string& message) {
        levels.push_back(level);
        logs.push_back(message);
    });
    std::string name = "l";
    ASSERT_FALSE(cache.LoadScript(name));
    // Each script is the text between the tags as written, so the second keeps the newline after
    // [lua]; the unclosed block never runs.
    EXPECT_EQ(scripts, (std::vector<std::string>{"good()", "\nbad()"}));
    // Failures are logged at level 1 with the file name and the line of the [lua] tag.
    EXPECT_EQ(logs, (std::vector<std::string>{"l.iet(3): [Lua] attempt to call a nil value"}));
    EXPECT_EQ(levels, (std::vector<int32_t>{1}));

    const CScriptBlockList blocks = cache.Find("l.iet")->GetBlocks();
    ASSERT_EQ(blocks.size(), 5u);
    // After loading, a block that ran holds an empty script parameter.
    EXPECT_EQ(blocks[0].parameters.at("script"), "");
    EXPECT_EQ(blocks[2].parameters.at("script"), "");
    // The unclosed block is named by a warning at its line, which the interpreter logs when it gets there.
    EXPECT_EQ(blocks[3].type, ScriptBlockType::Warning);
    EXPECT_EQ(blocks[3].line, 5);
    // The unclosed block itself, after its warning, has no script parameter.
    EXPECT_EQ(blocks[4].parameters.count("script"), 0u);

    ASSERT_FALSE(cache.LoadScript(name));
    EXPECT_EQ(scripts.size(), 2u) << "a cached file does not run its Lua again";
}

TEST_F(CacheFixture, LuaLoadingItsOwnFileDoesNotRecurse) {
    dir.Write("r.iet", "[lua]x[/lua]");
    int calls = 0;
    bool innerFailed = false;
    // The handler loads the very file whose load is running.
    cache.SetLuaHandler([&](const std::string&, std::string&) {
        ++calls;
        std::string again = "r.iet";
        innerFailed = cache.LoadScript(again);
        return false;
    });
    std::string name = "r.iet";
    ASSERT_FALSE(cache.LoadScript(name));
    // The inner load fails instead of running the Lua again, so the handler is called once.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(innerFailed);
}

TEST_F(CacheFixture, TagIniComesThroughTheFactoryAndUsesTheCharset) {
    // tag.ini holds a [bg] section mapping 0 to file, and the cache reads it from the temp folder
    // through the factory.
    dir.Write("tag.ini", "[bg]\n0=file\n");
    dir.Write("t.iet", "bg a.png\n");
    std::string name = "t.iet";
    ASSERT_FALSE(cache.LoadScript(name));
    const CScriptBlockList blocks = cache.Find("t.iet")->GetBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    // The line bg a.png becomes a bg tag with file=a.png.
    EXPECT_EQ(blocks[0].ToText(), "bg,file,a.png");

    // UTF-8: the trail byte 0x5B of a Shift_JIS reading is a bracket.
    dir.Write("u.iet", "\x81[r]");
    CScriptCache utf8(files, CHARSET_UTF8);
    name = "u.iet";
    ASSERT_FALSE(utf8.LoadScript(name));
    // In UTF-8 the lone 0x81 is followed by the tag [r], which gives two blocks.
    EXPECT_EQ(utf8.Find("u.iet")->size(), 2u);
    ASSERT_FALSE(cache.LoadScript(name));
    // The cache built without a charset takes 0x81 0x5B as one character, so no tag opens and
    // there is one block.
    EXPECT_EQ(cache.Find("u.iet")->size(), 1u);
}

} // namespace

// A script whose bytes are not text of the configured character set gets one warning naming its file
// and the first line that shows it; a fitting script gets none.
TEST(CScriptCacheCharset, OneWarningWhenTheBytesDoNotFitTheCharacterSet) {
    // Each case gets its own folder and its own cache with the given charset, and the log handler
    // checks that every warning is at level 2.
    struct Case {
        const char* what;
        int32_t charset;
        std::string source;
        std::string warning; // empty: none
    } cases[] = {
        {"UTF-8 read as Shift_JIS", CHARSET_SJIS, "[a]\n*b\n\xe3\x81\x82\xe3\x81\x84\n\xe3\x81\x86\n",
         "s.iet(3): スクリプトの文字コードが system.ini の CHARSET と合っていません。(UTF-8 "
         "で書かれているようです)"},
        {"Shift_JIS read as UTF-8", CHARSET_UTF8, "[a]\n\x95\x5c\x83\x5c\n",
         "s.iet(2): スクリプトの文字コードが system.ini の CHARSET "
         "と合っていません。(正しくないバイトがあります)"},
        {"a lone lead byte at the end in Shift_JIS", CHARSET_SJIS, "abc\n\x95", "s.iet(2): "},
        {"Shift_JIS as Shift_JIS, 0x5C trail bytes included", CHARSET_SJIS, "\x95\x5c\x83\x5c\xb1\n", ""},
        {"UTF-8 as UTF-8", CHARSET_UTF8, "\xe8\xa1\xa8\n", ""},
        {"EUC-JP as EUC-JP", CHARSET_EUCJP, "\xc9\xbd\x8e\xb1\n", ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.Write("s.iet", c.source);
        CFolderFactory files{dir.Path()};
        CScriptCache cache{files, c.charset};
        std::vector<std::string> log;
        cache.SetLogHandler([&](int32_t level, const std::string& m) {
            EXPECT_EQ(level, 2);
            log.push_back(m);
        });
        std::string name = "s.iet";
        // A mismatch is only a warning: loading still succeeds.
        ASSERT_FALSE(cache.LoadScript(name)) << c.what;
        if (c.warning.empty()) {
            EXPECT_TRUE(log.empty()) << c.what << ": " << testing::PrintToString(log);
        } else {
            ASSERT_EQ(log.size(), 1u) << c.what;
            // The expected text is matched as a prefix, since rfind(warning, 0) == 0 only when the
            // log line starts with it.
            EXPECT_EQ(log[0].rfind(c.warning, 0), 0u) << c.what << ": " << log[0];
        }
    }
}

// The UTF-8 check runs thirty-two bytes a step: a defect found anywhere in a step, or in a character
// that a step boundary cuts, names the same line as a byte-by-byte reading would, and characters
// of every length across a boundary are no defect.
TEST(CScriptCacheCharset, Utf8DefectsAreFoundAtEveryPlaceInAStep) {
    // Ten bytes in all.
    const std::string good = "\xe3\x81\x82\xc3\xa9\xf0\x9f\x98\x80z"; // 3, 2, 4 and 1 bytes
    const char* const defects[] = {"\x81",         "\xe3\x81z", "\xc0\x80", "\xf5\x80\x80\x80",
                                   "\xe3\x81\xe3", "\xc3",      "\xf0\x9f\x98", "\xfez"};
    // Shifts 0 to 33 move the text through every offset of a 32-byte step and one byte past it.
    for (size_t shift = 0; shift < 34; ++shift) {
        std::string body = "[a]\n" + std::string(shift, 'x');
        // Eight copies give 80 bytes of valid text after the x padding.
        for (int i = 0; i < 8; ++i) body += good;
        std::vector<const char*> cases(std::begin(defects), std::end(defects));
        // nullptr is the clean file, which must give no warning.
        cases.push_back(nullptr);
        for (const char* defect : cases) {
            // The defect on line 3, followed by more good text, or at the very end of the file.
            for (bool atEnd : {false, true}) {
                std::string source = body + "\n" + body.substr(4);
                if (defect) source += defect;
                if (!atEnd) source += "\n" + body;
                test::TempDir dir;
                dir.Write("s.iet", source);
                CFolderFactory files{dir.Path()};
                CScriptCache cache{files, CHARSET_UTF8};
                std::vector<std::string> log;
                cache.SetLogHandler([&](int32_t, const std::string& m) { log.push_back(m); });
                std::string name = "s.iet";
                ASSERT_FALSE(cache.LoadScript(name));
                const std::string what = "shift " + std::to_string(shift) + (atEnd ? " at the end" : "") +
                                         ", defect " + testing::PrintToString(defect ? defect : "none");
                if (!defect) {
                    EXPECT_TRUE(log.empty()) << what;
                } else {
                    ASSERT_EQ(log.size(), 1u) << what;
                    EXPECT_EQ(log[0].rfind("s.iet(3): ", 0), 0u) << what << ": " << log[0];
                }
            }
        }
    }
}

// A loaded file is parsed as far as it is read: stepping through it block by block, reading its
// size or its labels gives what parsing it whole gives, directives that change the syntax later in
// the file included.
TEST_F(CacheFixture, AFileParsedOnDemandGivesTheBlocksOfAWholeParse) {
    // 700 rounds of tags and text, with directives at i == 300, 450 and 600 that change how later
    // lines are read, and two labels named mid.
    std::string source = "*top\n";
    for (int i = 0; i < 700; ++i) {
        source += "[t" + std::to_string(i % 7) + " n=" + std::to_string(i) + "]text " + std::to_string(i) + "@\n";
        if (i % 3 == 0) source += "(a line of text only)\n";
        if (i == 300) source += "[&linetag allow=0]\n/* a comment\n*not_a_label\n*/\n";
        if (i == 450) source += "[&autoinsert target=blankline command=\"[blank]\"]\n\n*mid\n";
        if (i == 600) source += "Letters\n[&linetag allow=1]\n*mid\n";
    }
    // tag.ini holds a [Letters] section, and the line Letters appears at i == 600.
    dir.Write("tag.ini", "[Letters]\n");
    dir.Write("big.iet", source);

    // The whole parse of the same source is the reference.
    CVelmoraParser whole(files);
    whole.Init(source, CHARSET_SJIS);
    whole.Parse();
    const CScriptBlockList expected = whole.GetBlocks();
    ASSERT_GT(expected.size(), 2000u);

    // Way 0 steps through the blocks one by one, way 1 asks for the size first, and way 2 goes
    // straight to the labels and the full block list.
    for (int way = 0; way < 3; ++way) {
        CScriptCache fresh{files};
        std::string name = "big.iet";
        ASSERT_FALSE(fresh.LoadScript(name));
        const CScript* script = fresh.Find(name);
        ASSERT_NE(script, nullptr);
        // Just after loading, the file is not yet fully parsed.
        EXPECT_TRUE(script->IsPending());
        if (way == 0) {
            ASSERT_TRUE(script->Has(0));
            EXPECT_LT(script->ParsedCount(), expected.size() / 2) << "the first block does not parse the file";
            size_t i = 0;
            for (; script->Has(i); ++i) {
                ASSERT_LT(i, expected.size());
                EXPECT_EQ(script->GetBlock(i).ToText(), expected[i].ToText()) << i;
                EXPECT_EQ(script->Line(i), expected[i].line) << i;
            }
            EXPECT_EQ(i, expected.size());
        } else if (way == 1) {
            EXPECT_EQ(script->size(), expected.size());
        }
        int32_t index = -1;
        ASSERT_FALSE(fresh.FindLabel(name, "mid", index));
        EXPECT_EQ(expected[static_cast<size_t>(index)].command, "mid");
        EXPECT_GT(index, 1500) << "the later of two labels of a name wins";
        // *not_a_label sits inside the comment that opens after i == 300, so it is no label.
        EXPECT_TRUE(fresh.FindLabel(name, "not_a_label", index));
        const CScriptBlockList got = script->GetBlocks();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k].ToText(), expected[k].ToText()) << k;
    }
}
