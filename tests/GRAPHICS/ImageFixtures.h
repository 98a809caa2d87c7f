// Builders for small image fixtures, written with libpng and libjpeg directly so that the decoders
// are checked against files they did not produce themselves.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

#include <map>
#include <string>
#include <vector>

#include "FILE/CFile.h"
#include "GRAPHICS/IGraphicLoader.h"
#include "support/TestSupport.h"

namespace velmora {
namespace test {

struct PngImage {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    std::vector<uint8_t> rows; // packed rows exactly as stored in the file, before filtering
    std::vector<png_color> palette;
    std::vector<uint8_t> trns; // palette alphas, or a grey/RGB key as 16-bit big-endian samples
    bool interlaced = false;
    std::map<std::string, std::string> texts;
};

inline void AppendToString(png_structp png, png_bytep data, size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

inline std::string EncodePng(const PngImage& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, AppendToString, nullptr);
    png_set_IHDR(png, info, image.width, image.height, image.depth, image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    if (!image.palette.empty())
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    if (!image.trns.empty()) {
        png_color_16 key{};
        const uint8_t* t = image.trns.data();
        if (image.colourType == PNG_COLOR_TYPE_GRAY) key.gray = static_cast<png_uint_16>(t[0] << 8 | t[1]);
        if (image.colourType == PNG_COLOR_TYPE_RGB) {
            key.red = static_cast<png_uint_16>(t[0] << 8 | t[1]);
            key.green = static_cast<png_uint_16>(t[2] << 8 | t[3]);
            key.blue = static_cast<png_uint_16>(t[4] << 8 | t[5]);
        }
        bool paletted = image.colourType == PNG_COLOR_TYPE_PALETTE;
        png_set_tRNS(png, info, paletted ? const_cast<uint8_t*>(t) : nullptr,
                     paletted ? static_cast<int>(image.trns.size()) : 1, paletted ? nullptr : &key);
    }
    std::vector<png_text> texts;
    for (const auto& [key, text] : image.texts) {
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_zTXt;
        t.key = const_cast<char*>(key.c_str());
        t.text = const_cast<char*>(text.c_str());
        t.text_length = text.size();
        texts.push_back(t);
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<uint8_t*>(image.rows.data()) + rowBytes * static_cast<size_t>(y);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A width x height RGBA image whose every pixel is the same B, G, R, A value.
inline std::string SolidRgbaPng(int width, int height, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
                                uint8_t a = 255) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    image.rows.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (size_t i = 0; i < image.rows.size(); i += 4) {
        image.rows[i] = r;
        image.rows[i + 1] = g;
        image.rows[i + 2] = b;
        image.rows[i + 3] = a;
    }
    return EncodePng(image);
}

// Rewrites the CRC of the chunk starting at `offset` (its length field) after an edit.
inline void FixChunkCrc(std::string& png, size_t offset) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(png.data()) + offset;
    uint32_t length = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    uLong crc = crc32(0, p + 4, length + 4);
    for (int i = 0; i < 4; ++i)
        png[offset + 8 + length + static_cast<size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
}

// `pixels` holds width x height x components bytes (R, G, B for colour).
inline std::string EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                              int quality = 95) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

inline std::string SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return EncodeJpeg(width, height, 3, pixels);
}

// A grey image whose level is `level` everywhere.
inline std::string GreyJpeg(int width, int height, uint8_t level) {
    return EncodeJpeg(width, height, 1,
                      std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height), level));
}

// Small files that declare a huge image (width x height) and hold the data of a tiny one: a
// decoder that trusts the header allocates the whole image before it reads a row.
inline std::string PngBomb(uint32_t width, uint32_t height) {
    std::string png = SolidRgbaPng(1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + static_cast<size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + static_cast<size_t>(i)] = static_cast<char>(height >> (24 - 8 * i));
    }
    FixChunkCrc(png, 8);
    return png;
}

inline std::string JpegBomb(uint16_t width, uint16_t height) {
    std::string jpeg = GreyJpeg(8, 8, 128);
    const size_t sof = jpeg.find("\xff\xc0");
    if (sof == std::string::npos) return jpeg;
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

inline std::string LittleEndian32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

struct MjaFrame {
    std::string colour;
    std::string mask; // empty in a file without masks
};

inline std::string BuildMja(uint8_t flags, uint32_t rate, const std::vector<MjaFrame>& frames) {
    std::string out = "MJA";
    out += static_cast<char>(flags);
    out += LittleEndian32(rate);
    for (const MjaFrame& f : frames) {
        out += LittleEndian32(static_cast<uint32_t>(f.colour.size())) + f.colour;
        if (flags & 1) out += LittleEndian32(static_cast<uint32_t>(f.mask.size())) + f.mask;
    }
    return out;
}

// Runs one decoder over `bytes` stored as a file; true on failure.
inline bool LoadBytes(IGraphicLoader& loader, ISurface* target, const std::string& bytes) {
    TempDir dir;
    CFile file;
    if (file.Open(dir.Write("image", bytes))) return true;
    return loader.Load(target, file);
}

} // namespace test
} // namespace velmora
