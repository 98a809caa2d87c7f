// Image decoding into surfaces against the bare libraries on the same files, and the cost of a
// surface-cache hit. Run by hand from a release build:
//   build/<dir>/bench/bench_image --benchmark_min_time=1 --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#ifdef VELMORA_HAVE_SPNG
#include <spng.h>
#endif
#include <string>
#include <vector>

#include "FILE/CFile.h"
#include "GRAPHICS/CGraphicLoaders.h"
#include "GRAPHICS/CJpg.h"
#include "GRAPHICS/CPng.h"
#include "GRAPHICS/CSurface.h"
#include "GRAPHICS/CSurfaceManager.h"

using namespace velmora;

namespace {

// Every generated image and every decode buffer uses this size. The plain libjpeg and libpng
// decoders below assume the files are exactly W by H.
constexpr int W = 1280;
constexpr int H = 720;

// Something like a game background: gradients, a pattern and a little noise, with a soft alpha edge.
std::vector<uint8_t> MakeRgba() {
    // Four bytes per pixel in R, G, B, A order, row-major: 1280 × 720 × 4 = 3 686 400 bytes.
    std::vector<uint8_t> p(static_cast<size_t>(W) * H * 4);
    uint32_t seed = 1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // A linear congruential step from a fixed seed, so each run encodes the same picture.
            // Bits 16 to 19 give 0 to 15, and subtracting 8 gives noise from -8 to 7.
            seed = seed * 1103515245u + 12345u;
            int noise = static_cast<int>((seed >> 16) & 15) - 8;
            uint8_t* q = &p[(static_cast<size_t>(y) * W + x) * 4];
            q[0] = static_cast<uint8_t>(std::clamp(x * 255 / W + noise, 0, 255));
            q[1] = static_cast<uint8_t>(std::clamp(y * 255 / H + noise, 0, 255));
            // Blue follows 16 by 16 pixel cells: the XOR of the cell coordinates times 8, taken
            // modulo 256.
            q[2] = static_cast<uint8_t>(std::clamp(((x / 16) ^ (y / 16)) * 8 % 256 + noise, 0, 255));
            int dx = x - W / 2, dy = y - H / 2;
            // Alpha is 255 at the centre and falls by squared distance over 1500. At a corner,
            // (409600 + 129600) / 1500 = 359, which clamps to 0. The edge therefore fades out
            // fully.
            q[3] = static_cast<uint8_t>(std::clamp(255 - (dx * dx + dy * dy) / 1500, 0, 255));
        }
    return p;
}

void AppendBytes(png_structp png, png_bytep data, size_t n) {
    // The io pointer is the std::string that EncodePng passed to png_set_write_fn.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

std::string EncodePng(const std::vector<uint8_t>& rgba) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error longjmps back here and aborts. The jump target must be set after the
    // structs are created and before any other libpng call.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < H; ++y)
        png_write_row(png, rgba.data() + static_cast<size_t>(y) * W * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// components 3 takes R, G, B from the RGBA pixels; 1 takes their alpha.
std::string EncodeJpeg(const std::vector<uint8_t>& rgba, int components) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself. After jpeg_finish_compress, buffer and size
    // describe the whole file, which is copied out and then freed with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = W;
    cinfo.image_height = H;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(W) * components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // next_scanline advances by one per written row and selects the matching source row in the
        // RGBA buffer.
        const uint8_t* src = rgba.data() + static_cast<size_t>(cinfo.next_scanline) * W * 4;
        for (int x = 0; x < W; ++x) {
            if (components == 3)
                std::memcpy(&row[static_cast<size_t>(x) * 3], src + x * 4, 3);
            else
                row[static_cast<size_t>(x)] = src[x * 4 + 3];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// Keeps the three encoded images in memory and writes only the PNG to disk. The surface and libpng
// decoders read the PNG from pngPath; the JPEG benchmarks decode from memory.
struct Files {
    std::string dir;
    std::string png, colour, mask; // file contents
    std::string pngPath;
    Files() {
        std::vector<uint8_t> rgba = MakeRgba();
        png = EncodePng(rgba);
        colour = EncodeJpeg(rgba, 3);
        mask = EncodeJpeg(rgba, 1);
        // The folder has a fixed name, so later runs overwrite bg.png in place.
        dir = (std::filesystem::temp_directory_path() / "velmora_image_bench").string();
        std::filesystem::create_directories(dir);
        pngPath = dir + "/bg.png";
        std::ofstream(pngPath, std::ios::binary) << png;
    }
};

Files& GetFiles() {
    // Built once, on the first call, which each benchmark makes before its timed loop. Encoding
    // therefore never falls inside a measurement.
    static Files files;
    return files;
}

void BM_Png_Surface(benchmark::State& state) {
    Files& f = GetFiles();
    CPng png;
    CSurface surface;
    for (auto _ : state) {
        CFile file;
        // As used here, a nonzero return means failure. If Open fails, Load is not called.
        if (file.Open(f.pngPath) || png.Load(&surface, file)) state.SkipWithError("decode failed");
        // Reading the last row keeps the decode from being optimised away.
        benchmark::DoNotOptimize(surface.GetLine(H - 1));
    }
    // Reports the encoded PNG size; for example, 1 536 000 bytes reads as 1500.
    state.counters["file_KB"] = static_cast<double>(f.png.size()) / 1024;
}
BENCHMARK(BM_Png_Surface)->Unit(benchmark::kMillisecond);

// The same file with libpng alone: stdio input, the same B,G,R,A output, into one reused buffer.
void BM_Png_Libpng(benchmark::State& state) {
    Files& f = GetFiles();
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[static_cast<size_t>(y)] = &pixels[static_cast<size_t>(y) * W * 4];
    for (auto _ : state) {
        FILE* fp = std::fopen(f.pngPath.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) std::abort();
        png_init_io(png, fp);
        png_read_info(png, info);
        // Swapping R and B gives the B,G,R,A order. It must come before png_read_update_info so
        // that the transform applies to the rows read.
        png_set_bgr(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Png_Libpng)->Unit(benchmark::kMillisecond);

#ifdef VELMORA_HAVE_SPNG
// The same file with libspng (the other PNG library available here): stdio input, R,G,B,A rows
// decoded one at a time and turned into the same B,G,R,A while they are in the cache.
void BM_Png_Libspng(benchmark::State& state) {
    Files& f = GetFiles();
    std::vector<uint8_t> pixels(static_cast<size_t>(W) * H * 4);
    for (auto _ : state) {
        FILE* fp = std::fopen(f.pngPath.c_str(), "rb");
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_file(ctx, fp);
        // Progressive mode only prepares the decode. The rows are then pulled one at a time by the
        // loop below.
        if (spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE)) std::abort();
        spng_row_info row;
        int error = 0;
        // spng_decode_row returns SPNG_EOI on the last row. That row is still swapped before the
        // break. Any other final code aborts the benchmark.
        while ((error = spng_get_row_info(ctx, &row)) == 0) {
            uint8_t* line = &pixels[static_cast<size_t>(row.row_num) * W * 4];
            error = spng_decode_row(ctx, line, static_cast<size_t>(W) * 4);
            // Swapping bytes 0 and 2 of each pixel turns R,G,B,A into B,G,R,A.
            for (int x = 0; x < W; ++x) std::swap(line[x * 4], line[x * 4 + 2]);
            if (error) break;
        }
        if (error != SPNG_EOI) std::abort();
        spng_ctx_free(ctx);
        std::fclose(fp);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Png_Libspng)->Unit(benchmark::kMillisecond);
#endif

void BM_JpegMasked_Surface(benchmark::State& state) {
    Files& f = GetFiles();
    CJpg jpg;
    CSurface surface;
    // These pointers stay valid for the whole program because Files is a function-local static.
    auto* colour = reinterpret_cast<const uint8_t*>(f.colour.data());
    auto* mask = reinterpret_cast<const uint8_t*>(f.mask.data());
    for (auto _ : state) {
        if (jpg.LoadFromMemory(&surface, colour, f.colour.size(), mask, f.mask.size()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface.GetLine(H - 1));
    }
    // Reports both JPEG files together, colour plus mask.
    state.counters["file_KB"] = static_cast<double>(f.colour.size() + f.mask.size()) / 1024;
}
BENCHMARK(BM_JpegMasked_Surface)->Unit(benchmark::kMillisecond);

// out must hold W * H * bytesPerPixel bytes. The fast IDCT with no fancy upsampling and no block
// smoothing are the settings used for both planes.
void DecodePlain(const std::string& data, J_COLOR_SPACE space, std::vector<uint8_t>& out, int bytesPerPixel) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    // Up to 16 rows are requested per call. libjpeg may return fewer, and output_scanline advances
    // only by the rows actually written. Rows past the end are clamped to H - 1: starting at 712,
    // rows 720 to 727 all point at row 719.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = &out[static_cast<size_t>(std::min<int>(cinfo.output_scanline + i, H - 1)) * W *
                           bytesPerPixel];
        jpeg_read_scanlines(&cinfo, rows, 16);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// The same two JPEGs with libjpeg-turbo alone and the same settings, without joining them.
void BM_JpegMasked_Libjpeg(benchmark::State& state) {
    Files& f = GetFiles();
    std::vector<uint8_t> colour(static_cast<size_t>(W) * H * 4), mask(static_cast<size_t>(W) * H);
    for (auto _ : state) {
        DecodePlain(f.mask, JCS_GRAYSCALE, mask, 1);
        // JCS_EXT_BGRX is a libjpeg-turbo output space with four bytes per pixel in B,G,R,X order.
        DecodePlain(f.colour, JCS_EXT_BGRX, colour, 4);
        benchmark::DoNotOptimize(colour.data());
        benchmark::DoNotOptimize(mask.data());
    }
}
BENCHMARK(BM_JpegMasked_Libjpeg)->Unit(benchmark::kMillisecond);

// Colour only, to tell the cost of joining the mask from the cost of the decoder around libjpeg.
void BM_Jpeg_Surface(benchmark::State& state) {
    Files& f = GetFiles();
    CJpg jpg;
    CSurface surface;
    auto* colour = reinterpret_cast<const uint8_t*>(f.colour.data());
    for (auto _ : state) {
        // A null mask with size 0 decodes the colour image alone.
        if (jpg.LoadFromMemory(&surface, colour, f.colour.size(), nullptr, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface.GetLine(H - 1));
    }
}
BENCHMARK(BM_Jpeg_Surface)->Unit(benchmark::kMillisecond);

void BM_Jpeg_Libjpeg(benchmark::State& state) {
    Files& f = GetFiles();
    std::vector<uint8_t> colour(static_cast<size_t>(W) * H * 4);
    for (auto _ : state) {
        DecodePlain(f.colour, JCS_EXT_BGRX, colour, 4);
        benchmark::DoNotOptimize(colour.data());
    }
}
BENCHMARK(BM_Jpeg_Libjpeg)->Unit(benchmark::kMillisecond);

// Members initialise in declaration order, so files and loaders exist before manager takes them.
// The cache limit is 64 MiB.
struct CacheSetup {
    CFileFactory files;
    std::shared_ptr<CGraphicLoaders> loaders = std::make_shared<CGraphicLoaders>(files);
    CSurfaceManager manager{std::make_shared<CSurfaceFactory>(), loaders, 64 * 1024 * 1024};
    // PNG is the only registered loader, which is enough for bg.png. The return value is
    // deliberately discarded.
    CacheSetup() { (void)loaders->AddLoader(std::make_shared<CPng>()); }
};

// A name already in use: the reference count goes up and back down.
void BM_GetSurface_InUseHit(benchmark::State& state) {
    CacheSetup c;
    std::string name = GetFiles().pngPath;
    // held keeps the surface in use for the whole loop, so every GetSurface takes the in-use path.
    // It is released once at the end.
    std::shared_ptr<ISurface> held = c.manager.GetSurface(name);
    for (auto _ : state) {
        std::shared_ptr<ISurface> s = c.manager.GetSurface(name);
        c.manager.ReleaseSurface(s.get());
    }
    c.manager.ReleaseSurface(held.get());
}
BENCHMARK(BM_GetSurface_InUseHit);

// A released name: taken back out of the cache and returned to it.
void BM_GetSurface_CachedHit(benchmark::State& state) {
    CacheSetup c;
    std::string name = GetFiles().pngPath;
    // One get and release leaves the surface released in the cache. Each iteration then takes it
    // back out and returns it.
    c.manager.ReleaseSurface(c.manager.GetSurface(name).get());
    for (auto _ : state) {
        std::shared_ptr<ISurface> s = c.manager.GetSurface(name);
        c.manager.ReleaseSurface(s.get());
    }
}
BENCHMARK(BM_GetSurface_CachedHit);

} // namespace

BENCHMARK_MAIN();
