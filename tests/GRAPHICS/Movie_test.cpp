// Movies: the FFmpeg decoder on its own, then the `video` tag end to end in the real engine binary
// (headless, fixed clock: 60 frames a second, so a movie of 30 fps shows frame n at engine frame 2n).
//
// Fixtures are made by the `ffmpeg` command once per run: testsrc2 pictures (a frame counter and
// moving shapes, so neighbouring frames differ) with a sine tone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "FILE/CFile.h"
#include "FILE/CMemoryFile.h"
#include "GRAPHICS/IMovieDecoder.h"
#include "ImageFixtures.h"
#include "SOUND/SoundFixtures.h"
#include "support/TestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// One second of 320 x 240 at 30 fps, in MPEG-1 with MPEG audio (a program stream starting at about
// half a second, as real ones do), and variants.
struct Fixtures {
    TempDir dir;
    bool ok = false;
    std::string log;

    Fixtures() {
        const std::string ff = "ffmpeg -hide_banner -loglevel error -y ";
        const std::string pictures = "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 ";
        const std::string tone = "-f lavfi -i sine=frequency=440:duration=1 ";
        const std::string cd = "cd '" + dir.Path() + "' && ";
        ok = RunCommand(cd + ff + pictures + tone + "-c:v mpeg1video -q:v 2 -c:a mp2 -b:a 128k -f mpeg movie.mpg", &log) == 0 &&
             RunCommand(cd + ff + pictures + "-c:v mpeg1video -q:v 2 -f mpeg silent.mpg", &log) == 0 &&
             RunCommand(cd + ff + tone + "-c:a mp2 sound.mp2", &log) == 0 &&
             // Wider than any surface may be, in a format that stores any size.
             RunCommand(cd + ff + "-f lavfi -i testsrc2=size=16400x8:rate=1:duration=1 -c:v ffv1 -f nut huge.nut", &log) == 0 &&
             RunCommand(cd + ff + "-f lavfi -i color=c=red:size=320x240 -frames:v 1 red.png", &log) == 0;
        // The reference pictures: FFmpeg's own decoding of frames 0, 10 and 13 as RGB bytes.
        for (int n : {0, 10, 13})
            ok = ok && RunCommand(cd + ff + "-i movie.mpg -vf 'select=eq(n\\," + std::to_string(n) +
                                      ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 ref" + std::to_string(n) + ".rgb",
                                  &log) == 0;
        // A file that breaks off in the middle, its last part replaced by noise.
        std::string movie = ReadFileBytes(dir / "movie.mpg");
        std::string broken = movie.substr(0, movie.size() / 2);
        for (size_t i = 0; i < 40000; ++i)
            broken += static_cast<char>((i * 2654435761u) >> 13);
        dir.Write("broken.mpg", broken);
    }
    std::string Bytes(const std::string& name) const { return ReadFileBytes(dir / name); }
};

const Fixtures& GetFixtures() {
    static Fixtures fixtures;
    return fixtures;
}

#define REQUIRE_FIXTURES()                                                                                  \
    ASSERT_TRUE(GetFixtures().ok) << "the ffmpeg command could not make the fixtures: " << GetFixtures().log

std::unique_ptr<CFile> OpenPlain(const std::string& path) {
    auto file = std::make_unique<CFile>();
    if (file->Open(path)) return nullptr;
    return file;
}

// Mean absolute difference per channel between an RGB picture and a B, G, R, X one of the same size.
double MeanDifference(const std::string& rgb, const uint8_t* bgrx, size_t pixels) {
    if (rgb.size() != pixels * 3) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            sum += std::abs(static_cast<int>(static_cast<uint8_t>(rgb[i * 3 + c])) - bgrx[i * 4 + 2 - c]);
    return sum / (pixels * 3.0);
}

} // namespace

// ---- the decoder ----------------------------------------------------------------------------------

TEST(MovieDecoder, GivesEveryPictureInTimeFromItsStartAndTheSound) {
    REQUIRE_FIXTURES();
    std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
    ASSERT_FALSE(decoder->Open(OpenPlain(GetFixtures().dir / "movie.mpg"))) << decoder->GetLastError();
    EXPECT_EQ(decoder->GetInfo().width, 320);
    EXPECT_EQ(decoder->GetInfo().height, 240);
    EXPECT_NEAR(decoder->GetInfo().frameRate, 30.0, 0.01);
    EXPECT_TRUE(decoder->GetInfo().hasAudio);

    // Asked at each picture's time with waiting, every picture comes, in order, the stream's start
    // time (about 0.5 s) taken off: the pictures start 11 ms after the sound, as stored.
    CMovieFrame frame;
    std::vector<int16_t> sound(44100 * 2);
    size_t samples = 0;
    int pictures = 0;
    for (int n = 0; n < 40; ++n) {
        IMovieDecoder::Take take = decoder->TakeFrame(n / 30.0 + 0.02, true, frame);
        samples += decoder->ReadAudio(sound.data(), 2000, true);
        if (take == IMovieDecoder::TAKE_END) break;
        ASSERT_EQ(take, IMovieDecoder::TAKE_NEW) << "frame " << n;
        EXPECT_NEAR(frame.time, n / 30.0 + 0.011, 0.001);
        ASSERT_EQ(frame.pixels.size(), 320u * 240 * 4);
        if (n == 10) {
            EXPECT_LT(MeanDifference(GetFixtures().Bytes("ref10.rgb"), frame.pixels.data(), 320 * 240), 3.0);
            EXPECT_GT(MeanDifference(GetFixtures().Bytes("ref13.rgb"), frame.pixels.data(), 320 * 240), 3.0);
        }
        ++pictures;
    }
    EXPECT_EQ(pictures, 30);
    while (size_t got = decoder->ReadAudio(sound.data(), 2000, true)) samples += got;
    EXPECT_NEAR(static_cast<double>(samples), 44100.0, 2000.0) << "one second of sound at 44.1 kHz";
    EXPECT_FALSE(decoder->HasFailed());
}

TEST(MovieDecoder, DropsLatePicturesAndScalesToTheSizeAsked) {
    REQUIRE_FIXTURES();
    std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
    ASSERT_FALSE(decoder->Open(OpenPlain(GetFixtures().dir / "silent.mpg"))) << decoder->GetLastError();
    EXPECT_FALSE(decoder->GetInfo().hasAudio);
    decoder->SetOutputSize(160, 120);
    CMovieFrame frame;
    // Half a second late: the pictures before the one due are never shown.
    ASSERT_EQ(decoder->TakeFrame(0.5, true, frame), IMovieDecoder::TAKE_NEW);
    EXPECT_NEAR(frame.time, 0.5, 0.001);
    // The first frames may have been converted before the size changed; later ones have it.
    while (decoder->TakeFrame(2.0, true, frame) == IMovieDecoder::TAKE_NEW) {
    }
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
    EXPECT_EQ(frame.pixels.size(), 160u * 120 * 4);
    EXPECT_NEAR(frame.time, 29 / 30.0, 0.001);
    EXPECT_EQ(decoder->TakeFrame(3.0, true, frame), IMovieDecoder::TAKE_END);
}

// Movies inside archives arrive as file objects that are no stdio stream; the custom I/O reads and
// seeks through them.
TEST(MovieDecoder, ReadsThroughAnyFileObject) {
    REQUIRE_FIXTURES();
    std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
    auto memory = std::make_unique<CMemoryFile>(GetFixtures().Bytes("movie.mpg"), "movie.mpg");
    ASSERT_FALSE(decoder->Open(std::move(memory))) << decoder->GetLastError();
    CMovieFrame frame;
    ASSERT_EQ(decoder->TakeFrame(0.02, true, frame), IMovieDecoder::TAKE_NEW);
    EXPECT_LT(MeanDifference(GetFixtures().Bytes("ref0.rgb"), frame.pixels.data(), 320 * 240), 3.0);
}

TEST(MovieDecoder, BadFilesFailWithAReason) {
    REQUIRE_FIXTURES();
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"sound.mp2", "no video stream"},
        {"huge.nut", "16400 x 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
        ASSERT_TRUE(decoder->Open(OpenPlain(GetFixtures().dir / c.file)));
        EXPECT_NE(decoder->GetLastError().find(c.reason), std::string::npos) << decoder->GetLastError();
    }
    TempDir dir;
    std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
    EXPECT_TRUE(decoder->Open(OpenPlain(dir.Write("text.mpg", "this is not a movie at all\n"))));
    EXPECT_FALSE(decoder->GetLastError().empty());
}

// A movie that breaks off ends early; the worker stops and nothing waits for ever.
TEST(MovieDecoder, ABrokenStreamEndsAndAStoppedOneLetsItsWorkerGo) {
    REQUIRE_FIXTURES();
    {
        std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
        ASSERT_FALSE(decoder->Open(OpenPlain(GetFixtures().dir / "broken.mpg")));
        CMovieFrame frame;
        int pictures = 0;
        std::vector<int16_t> sound(4000);
        for (int n = 0; n < 60 && decoder->TakeFrame(n / 30.0, true, frame) != IMovieDecoder::TAKE_END; ++n) {
            (void)decoder->ReadAudio(sound.data(), 2000, true);
            ++pictures;
        }
        EXPECT_LT(pictures, 30);
    }
    // Destroyed while the worker is blocked on full queues: it must let go at once.
    for (int i = 0; i < 5; ++i) {
        std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
        ASSERT_FALSE(decoder->Open(OpenPlain(GetFixtures().dir / "movie.mpg")));
    }
}

// ---- the video tag in the engine -------------------------------------------------------------------

namespace {

struct GameRun {
    int status = -1;
    std::string output;
    std::map<std::string, std::string> vars;
    std::string shotRgb; // the -shot as RGB bytes, when asked for
    std::vector<int16_t> sound; // the -audiodump, interleaved stereo
};

// Runs a game made of `files` (plus any fixture named in `fixtures`) headless.
GameRun RunGame(const std::map<std::string, std::string>& files, const std::vector<std::string>& fixtures,
            const std::string& input, int maxFrames, const std::string& switches = "",
                const std::string& environment = "") {
    TempDir game;
    game.Write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    for (const auto& [name, bytes] : files)
        game.Write(name, bytes);
    for (const std::string& name : fixtures)
        game.Write(name, GetFixtures().Bytes(name));
    // Without a display: a test before this one may have started Xvfb for OpenGL, and SDL then
    // reaches D-Bus, whose allocations at exit the leak check would count against the engine.
    std::string command = "cd '" + game.Path() + "' && " + (environment.empty() ? "env -u DISPLAY -u SDL_VIDEODRIVER " : environment) +
                          "'" + EngineBinary() + "' '" + game.Path() +
                          "' -headless -dumpvars vars.txt -shot shot.png -audiodump sound.wav -maxframes " +
                          std::to_string(maxFrames) + " " + switches;
    if (!input.empty()) {
        game.Write("input.txt", input);
        command += " -input input.txt";
    }
    GameRun run;
    run.status = RunCommand(command, &run.output);
    std::istringstream lines(ReadFileBytes(game / "vars.txt"));
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) run.vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (RunCommand("cd '" + game.Path() + "' && ffmpeg -hide_banner -loglevel error -y -i shot.png -f rawvideo "
                   "-pix_fmt rgb24 shot.rgb") == 0)
        run.shotRgb = ReadFileBytes(game / "shot.rgb");
    run.sound = ReadDump(game / "sound.wav");
    return run;
}

std::string Var(const GameRun& run, const std::string& name) {
    auto it = run.vars.find(name);
    return it == run.vars.end() ? "(none)" : it->second;
}

// Mean absolute difference per channel of two RGB pictures.
double RgbDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]));
    return sum / static_cast<double>(a.size());
}

const char kAfter[] = "[var name=t.after data=1]\n[@]\n";

} // namespace

// The script waits for the movie and goes on when it has shown its last picture for its time. The
// fixture's pictures start 11 ms after its sound (the program stream's own timing, kept so that
// sound and picture stay together): picture k is due at k/30 s + 11 ms, the last one ends at 1.011 s,
// in frame 61; the script runs on in frame 62.
TEST(VideoTag, TheScriptWaitsForTheMovieToEnd) {
    REQUIRE_FIXTURES();
    const std::string script = std::string("[video file=movie.mpg skip=0]\n") + kAfter;
    for (const auto& [frames, after] : {std::pair<int, bool>{62, false}, {63, true}}) {
        SCOPED_TRACE(frames);
        GameRun run = RunGame({{"main.iet", script}}, {"movie.mpg"}, "10 click 10 10\n20 key enter\n", frames);
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_EQ(Var(run, "t.after"), after ? "1" : "(none)") << run.output;
        EXPECT_EQ(Var(run, "s.clickskip"), "(none)") << "skip 0: clicks do nothing";
    }
}

TEST(VideoTag, SkipModesDecideWhichRoleStopsIt) {
    REQUIRE_FIXTURES();
    const struct {
        const char* skip;
        const char* input;
        bool skipped;
    } cases[] = {
        {"", "10 click 10 10\n", true},                          // 1 by default: decide
        {"skip=1", "10 key enter\n", true},
        {"skip=1", "10 click 10 10 right\n", false},
        {"skip=2", "10 click 10 10\n", false},
        {"skip=2", "10 click 10 10 right\n", true},
        {"skip=0", "10 click 10 10\n12 click 10 10 right\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skip) + " / " + c.input);
        const std::string script = std::string("[video file=movie.mpg ") + c.skip + "]\n" + kAfter;
        GameRun run = RunGame({{"main.iet", script}}, {"movie.mpg"}, c.input, 20);
        EXPECT_EQ(Var(run, "t.after"), c.skipped ? "1" : "(none)") << run.output;
        EXPECT_EQ(Var(run, "s.clickskip"), c.skipped ? "1" : "(none)");
    }
}

// A -shot during the movie shows its picture of that moment; after it, the game's own screen.
TEST(VideoTag, TheMovieCoversTheScreenWhileItPlays) {
    REQUIRE_FIXTURES();
    const std::string script = "[lyc id=bg file=red.png]\n[flip]\n[video file=movie.mpg]\n[@]\n";
    GameRun during = RunGame({{"main.iet", script}}, {"movie.mpg", "red.png"}, "", 22);
    ASSERT_EQ(during.shotRgb.size(), 320u * 240 * 3) << during.output;
    // Engine frame 21 is 350 ms: picture 10 (due at 344 ms).
    EXPECT_LT(RgbDifference(during.shotRgb, GetFixtures().Bytes("ref10.rgb")), 3.0);
    EXPECT_GT(RgbDifference(during.shotRgb, GetFixtures().Bytes("ref13.rgb")), 3.0);

    // OpenGL draws the same picture through a texture (the GL driver's allocations cannot be told
    // from ours at exit, hence no leak check there).
    GameRun gl = RunGame({{"main.iet", script}}, {"movie.mpg", "red.png"}, "", 22, "-renderer gl",
                         "ASAN_OPTIONS=detect_leaks=0 ");
    if (gl.output.find("drawing with the software renderer") == std::string::npos) {
        EXPECT_EQ(gl.status, 3) << gl.output;
        EXPECT_LT(RgbDifference(gl.shotRgb, during.shotRgb), 1.0) << gl.output;
    }

    GameRun after = RunGame({{"main.iet", script}}, {"movie.mpg", "red.png"}, "", 70);
    ASSERT_EQ(after.shotRgb.size(), 320u * 240 * 3) << after.output;
    EXPECT_GE(static_cast<uint8_t>(after.shotRgb[0]), 250) << "red";
    EXPECT_LE(static_cast<uint8_t>(after.shotRgb[1]), 4);
    EXPECT_GE(static_cast<uint8_t>(after.shotRgb[after.shotRgb.size() - 3]), 250);
}

// The movie's sound is one more voice of the mixer: the 440 Hz tone is in the dump while the movie
// plays, and the dump is the same on every run.
TEST(VideoTag, ItsSoundGoesThroughTheMixer) {
    REQUIRE_FIXTURES();
    const std::string script = std::string("[video file=movie.mpg]\n") + kAfter;
    GameRun first = RunGame({{"main.iet", script}}, {"movie.mpg"}, "", 80);
    GameRun second = RunGame({{"main.iet", script}}, {"movie.mpg"}, "", 80);
    ASSERT_GT(first.sound.size(), 44100u) << first.output;
    EXPECT_EQ(first.sound, second.sound);
    double energy = 0;
    int crossings = 0;
    for (size_t i = 0.2 * 44100; i < 0.7 * 44100; ++i) {
        energy += std::pow(first.sound[i * 2], 2);
        crossings += (first.sound[i * 2] < 0) != (first.sound[i * 2 + 2] < 0);
    }
    EXPECT_GT(std::sqrt(energy / (0.5 * 44100)), 1000.0) << "the tone is heard";
    EXPECT_NEAR(crossings, 440, 20) << "two zero crossings a period, half a second";
    // After the movie (frame 61 on), silence.
    for (size_t i = 66 * 735; i < 79 * 735; ++i)
        ASSERT_EQ(first.sound[i * 2], 0) << "at sample frame " << i;
}

// Games are often packed: a movie inside an archive plays like a loose one.
TEST(VideoTag, AMovieInsideAnArchivePlays) {
    REQUIRE_FIXTURES();
    TempDir packed;
    packed.Write("movie.mpg", GetFixtures().Bytes("movie.mpg"));
    TempDir out;
    std::string log;
    ASSERT_EQ(RunCommand("'" + ToolBinary() + "' pack '" + packed.Path() + "' '" + (out / "root.pfs") + "'", &log), 0)
        << log;
    const std::string script = std::string("[video file=movie.mpg skip=0]\n") + kAfter;
    const std::map<std::string, std::string> files = {{"main.iet", script}, {"root.pfs", ReadFileBytes(out / "root.pfs")}};
    GameRun playing = RunGame(files, {}, "", 28);
    EXPECT_EQ(Var(playing, "t.after"), "(none)") << "still playing:\n" << playing.output;
    EXPECT_LT(RgbDifference(playing.shotRgb, GetFixtures().Bytes("ref13.rgb")), 3.0) << "picture 13 at frame 27";
    GameRun ended = RunGame(files, {}, "", 63);
    EXPECT_EQ(Var(ended, "t.after"), "1") << ended.output;
}

// Bad movies never stop the game: it goes on at once (or, broken mid-stream, early), says why at
// level 1, and leaves no thread behind (the run ends normally).
TEST(VideoTag, BadMoviesAreReportedAndPlayGoesOn) {
    REQUIRE_FIXTURES();
    const struct {
        const char* file;
        const char* message;
        int frames;
    } cases[] = {
        {"nosuch.mpg", "main.iet(1): [video file=\"nosuch.mpg\"] 指定されたファイルは見つかりません。", 5},
        {"text.mpg", "main.iet(1): [video file=\"text.mpg\"] 指定されたファイルは非対応形式です。", 5},
        {"sound.mp2", "指定されたファイルは非対応形式です。(the file has no video stream)", 5},
        {"huge.nut", "16400 x 8", 5},
        // FFmpeg resynchronises over the noise and meets the file's end early: no error to report.
        {"broken.mpg", "", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string script = std::string("[video file=") + c.file + " skip=0]\n" + kAfter;
        GameRun run = RunGame({{"main.iet", script}, {"text.mpg", "no movie here\n"}},
                          {"sound.mp2", "huge.nut", "broken.mpg"}, "", c.frames);
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_EQ(Var(run, "t.after"), "1") << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("[mpeg1video @"), std::string::npos) << "FFmpeg's own log stays quiet";
    }
}

// A new movie replaces the playing one; the wait then follows the new one.
TEST(VideoTag, ANewMovieStopsThePlayingOne) {
    REQUIRE_FIXTURES();
    // The first movie is skipped by a click, the second plays to its end at frame 20 + 60.
    const std::string script = "[video file=movie.mpg]\n[var name=t.first data=1]\n[video file=silent.mpg skip=0]\n" +
                               std::string(kAfter);
    GameRun early = RunGame({{"main.iet", script}}, {"movie.mpg", "silent.mpg"}, "19 click 10 10\n", 70);
    EXPECT_EQ(Var(early, "t.first"), "1");
    EXPECT_EQ(Var(early, "t.after"), "(none)") << early.output;
    GameRun late = RunGame({{"main.iet", script}}, {"movie.mpg", "silent.mpg"}, "19 click 10 10\n", 85);
    EXPECT_EQ(Var(late, "t.after"), "1") << late.output;
}

// ---- layer movies (MJA) -----------------------------------------------------------------------------

namespace {

// Three 32 x 32 frames, red, green, blue, at 10 frames a second.
std::string ThreeColourMja() {
    return BuildMja(0, 10,
                    {{SolidJpeg(32, 32, 255, 0, 0), ""}, {SolidJpeg(32, 32, 0, 255, 0), ""}, {SolidJpeg(32, 32, 0, 0, 255), ""}});
}

// The RGB colour in the middle of the 32 x 32 layer at the screen's top left corner.
std::string Centre(const GameRun& run) {
    const size_t at = (16 * 320 + 16) * 3;
    if (run.shotRgb.size() < at + 3) return "no shot";
    auto level = [&](size_t i) { return static_cast<uint8_t>(run.shotRgb[at + i]) > 128 ? '1' : '0'; };
    return std::string{level(0), level(1), level(2)};
}

} // namespace

TEST(VideoTag, ALayerMovieShowsAfterFlipAndLoopsOrStays) {
    // `file` without ".mja" finds anim.mja. The node is drawn from the flip's frame on (its clock
    // starts there): frame k of the movie shows from engine frame 6k after it.
    const std::string once = "[video id=m file=anim]\n[flip]\n[@]\n";
    const std::string looped = "[video id=m file=anim loop=1]\n[flip]\n[@]\n";
    const std::string unflipped = "[video id=m file=anim]\n[@]\n";
    const std::map<std::string, std::string> files = {{"anim.mja", ThreeColourMja()}};
    auto run = [&](const std::string& script, int frames) {
        std::map<std::string, std::string> all = files;
        all["main.iet"] = script;
        return RunGame(all, {}, "", frames);
    };
    EXPECT_EQ(Centre(run(unflipped, 10)), "000") << "not shown before flip";
    EXPECT_EQ(Centre(run(once, 2)), "100");
    EXPECT_EQ(Centre(run(once, 9)), "010");
    EXPECT_EQ(Centre(run(once, 60)), "001") << "stays on its last frame";
    // Looping, the clock restarts whenever the last frame comes due (every 200 ms, 12 frames).
    EXPECT_EQ(Centre(run(looped, 49)), "001");
    EXPECT_EQ(Centre(run(looped, 51)), "100") << "back at frame 0";
}

TEST(VideoTag, LayerMovieFailuresAreReported) {
    const std::map<std::string, std::string> files = {
        {"main.iet", "[video id=m file=nothing]\n[video id=m file=notmja.mja]\n[var name=t.after data=1]\n[@]\n"},
        {"notmja.mja", "JPG not an animation"}};
    GameRun run = RunGame(files, {}, "", 5);
    EXPECT_EQ(Var(run, "t.after"), "1");
    EXPECT_NE(run.output.find("main.iet(1): [video file=\"nothing\"] 指定されたファイルは見つかりません。"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("main.iet(2): [video file=\"notmja.mja\"] 指定されたファイルは非対応形式です。"),
              std::string::npos)
        << run.output;
}
