/*
 * Starts one private Xvfb per process, brings SDL video up on it, opens hidden OpenGL windows
 * there, fills test surfaces from pattern functions and compares captured frames with golden PNGs.
 * The server's pid, its first error and an attempted flag are file-scope state, so every later
 * StartXvfb call repeats the first outcome without starting a second server. OpenGlWindow calls
 * StartXvfb itself, so callers need no earlier step. MatchesGolden writes golden images through
 * WritePng in update mode, and on a mismatch writes the actual frame and a diff image. Failing
 * calls return true or a null result, with the reason in `why`.
 */
#include "support/RenderTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FILE/CBinaryStream.h"
#include "FILE/CFile.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "PLATFORM/Platform.h"

namespace velmora {
namespace test {

namespace {

// Pid of the Xvfb child, or 0 when there is none or it has been stopped.
pid_t g_xvfb = 0;
// The first attempt's failure reason; it is empty when that attempt succeeded.
std::string g_xvfbError;
bool g_xvfbTried = false;

// Registered with atexit only after a successful fork. It sends SIGTERM and reaps the child, and
// clearing the pid makes a second call do nothing.
void StopXvfb() {
    // The video subsystem stays up: unloading the GL driver now would leave its allocations without
    // a module name, and the leak suppressions below could no longer find them.
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
        g_xvfb = 0;
    }
}

// Encodes the whole PNG (level 6) in memory before opening the file, so a failed encode leaves no
// file. It returns true on failure, and fclose runs even after a short write.
bool WritePng(ISurface& surface, const std::string& path) {
    CPng png;
    CBinaryStream out;
    if (png.Save(surface, out, 6)) return true;
    const CMemoryInfo& bytes = out.Flatten();
    std::FILE* f = nullptr;
    if (CreateFileWithDirectories(path, &f)) return true;
    bool failed = std::fwrite(bytes.GetData(), 1, bytes.GetSize(), f) != bytes.GetSize();
    return std::fclose(f) != 0 || failed;
}

} // namespace

bool StartXvfb(std::string& why) {
    // Each later call gets the same answer as the first, because failure is exactly a non-empty
    // stored reason.
    if (g_xvfbTried) {
        why = g_xvfbError;
        return !g_xvfbError.empty();
    }
    g_xvfbTried = true;
    int fds[2];
    // The pipe carries the display number from the server back to this process.
    if (pipe(fds) != 0) {
        why = g_xvfbError = "pipe failed";
        return true;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // -displayfd lets the server pick a free display number and tell us which.
        close(fds[0]);
        // The server's own output is discarded so it does not mix with the test log.
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // This is only reached when exec fails. _exit keeps the forked copy from running this
        // process's atexit handlers or flushing its stdio buffers.
        _exit(127);
    }
    // The parent drops its write end so that read sees end of file once the child exits without
    // writing a number.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        why = g_xvfbError = "fork failed";
        return true;
    }
    g_xvfb = pid;
    std::atexit(StopXvfb);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number is read one character at a time until a newline, end of file, an error or ten
    // seconds without data. For example, "99\n" gives DISPLAY ":99".
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // This is empty when exec failed (the child exited, end of file) or the server never wrote its
    // number in time.
    if (number.empty()) {
        why = g_xvfbError = "Xvfb did not start (is it installed?)";
        return true;
    }
    // The environment is overwritten so SDL connects to this server through its X11 driver,
    // whatever the caller's DISPLAY was.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Platform::SetHeadless(false);
    std::string error;
    if (Platform::InitVideo(true, &error)) {
        why = g_xvfbError = "SDL cannot use Xvfb: " + error;
        return true;
    }
    return false;
}

Platform::WindowId OpenGlWindow(int width, int height, std::string& why) {
    if (StartXvfb(why)) return 0;
    Platform::WindowId w = Platform::OpenWindow("renderer test", 0, 0, width, height,
                                                Platform::kWindowOpenGL | Platform::kWindowHidden, &why);
    // A window can open without an OpenGL context. It is closed, and the platform's message is
    // kept after the prefix.
    if (w && !Platform::WindowHasOpenGL(w)) {
        why = "the window has no OpenGL: " + why;
        Platform::CloseWindow(w);
        return 0;
    }
    return w;
}

std::shared_ptr<ISurface> MakeSurface(ISurfaceFactory& factory, int width, int height,
                                      ISurface::PIXEL_BITS bits, uint32_t (*pixel)(int x, int y)) {
    std::shared_ptr<ISurface> s = factory.Create();
    // A true result from Init means failure, and the caller gets a null pointer.
    if (s->Init(width, height, bits, 0)) return nullptr;
    s->Lock();
    for (int y = 0; y < height; ++y) {
        uint8_t* line = s->GetLine(y);
        for (int x = 0; x < width; ++x) {
            uint32_t v = pixel(x, y);
            // An 8-bit surface keeps only the low byte, one byte per pixel. The other depths store
            // four bytes per pixel.
            if (bits == ISurface::PIXEL_BITS_8) {
                line[x] = static_cast<uint8_t>(v);
                continue;
            }
            // Garbage in the ignored alpha byte of a 24-bit surface must not show.
            if (bits == ISurface::PIXEL_BITS_24) v = (v & 0xffffff) | 0x5a000000;
            std::memcpy(line + x * 4, &v, 4);
        }
    }
    s->Unlock();
    s->OnDecoded();
    return s;
}

::testing::AssertionResult MatchesGolden(ISurface& frame, const std::string& name, int tolerance,
                                         const std::string& backend, const std::function<bool(int, int)>& exempt) {
    std::string golden = std::string(VELMORA_TEST_DIR) + "/GRAPHICS/golden/" + name + ".png";
    const char* update = std::getenv("VELMORA_UPDATE_GOLDEN");
    // Only the software back end with the variable exactly "1" rewrites the golden image. Other
    // back ends still compare even when it is set.
    if (backend == "soft" && update && std::string(update) == "1") {
        if (WritePng(frame, golden)) return ::testing::AssertionFailure() << "cannot write " << golden;
        return ::testing::AssertionSuccess();
    }
    CSurface expected;
    CFile file;
    CPng png;
    if (file.Open(golden) || png.Load(&expected, file))
        return ::testing::AssertionFailure()
               << "no golden image " << golden << " (run the software test with VELMORA_UPDATE_GOLDEN=1)";
    if (expected.GetWidth() != frame.GetWidth() || expected.GetHeight() != frame.GetHeight())
        return ::testing::AssertionFailure()
               << "size " << frame.GetWidth() << "x" << frame.GetHeight() << ", golden "
               << expected.GetWidth() << "x" << expected.GetHeight();
    CSurface diff;
    (void)diff.Init(frame.GetWidth(), frame.GetHeight(), ISurface::PIXEL_BITS_24, 0);
    int worst = 0, bad = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < frame.GetHeight(); ++y) {
        for (int x = 0; x < frame.GetWidth(); ++x) {
            uint32_t a = static_cast<uint32_t>(frame.GetPixel(x, y)),
                     e = static_cast<uint32_t>(expected.GetPixel(x, y));
            int d = 0;
            // c takes 0, 8 and 16, so only the three low bytes count and the alpha byte never
            // does. For example, 0x102030 against 0x102A30 gives d = 10.
            for (int c = 0; c < 24; c += 8)
                d = std::max(d,
                             std::abs(static_cast<int>((a >> c) & 0xff) - static_cast<int>((e >> c) & 0xff)));
            worst = std::max(worst, d);
            uint8_t* out = diff.GetLine(y) + x * 4;
            // The diff pixel is grey at 16 levels per unit of difference, capped at 255: d = 10
            // gives 160.
            out[0] = out[1] = out[2] = static_cast<uint8_t>(std::min(255, d * 16));
            // Byte 2 (red in the 0xAARRGGBB layout) marks a failing pixel. Exempt pixels stay grey
            // and are not counted, and the first failure is recorded in row-major order.
            if (d > tolerance && !(exempt && exempt(x, y))) {
                out[2] = 255;
                if (bad++ == 0) firstX = x, firstY = y;
            }
        }
    }
    if (bad == 0) return ::testing::AssertionSuccess();
    // The backend name in the file names keeps the soft and gl runs from overwriting each other's
    // output.
    std::string base = std::string(VELMORA_BINARY_DIR) + "/test-output/graphics/" + name + "." + backend;
    (void)WritePng(frame, base + ".actual.png");
    (void)WritePng(diff, base + ".diff.png");
    return ::testing::AssertionFailure() << bad << " pixels differ from " << golden << " by more than "
                                         << tolerance << " (largest " << worst << ", first at " << firstX
                                         << "," << firstY << "); see " << base << ".actual.png and .diff.png";
}

// Each line is a LeakSanitizer "leak:" pattern that matches a module name in the leaking
// allocation's stack.
const char* GlDriverLeakSuppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libGLX.so\n"
           "leak:libGLdispatch.so\n"
           "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libEGL_mesa.so\n";
}

} // namespace test
} // namespace velmora
