/*
 * Decodes PNG files from a CFile straight into the rows of an ISurface, and encodes a surface into
 * a PNG appended to a CBinaryStream, both on libpng. Each call builds one PngContext, which libpng
 * hands back to the callbacks through its error and io pointers. Load checks the signature,
 * rewinds, reads the header, keeps the text chunks and then decodes into the locked surface. Save
 * maps the pixel format to a colour type, gathers row pointers under a lock and encodes into a
 * temporary stream. A libpng error longjmps to the setjmp of whichever *Protected function is
 * running, which returns true with the message left in the context.
 */
#include "GRAPHICS/CPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// libpng reports errors by longjmp. The functions holding a setjmp below keep every object with a
// destructor in the context structure of their caller, so nothing is skipped when libpng jumps.
struct PngContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool writing = false;
    CFile* file = nullptr;
    CBinaryStream* stream = nullptr;
    ISurface* surface = nullptr;
    // Row pointers into the surface's own memory, so libpng reads or writes pixels in place with
    // no copy.
    std::vector<png_bytep> rows;
    std::vector<png_text> texts;
    CPng::TextMap* textsRead = nullptr;
    // Set right after Lock so that Load unlocks the surface even when libpng jumps out of a later
    // step.
    bool locked = false;
    char error[160] = "";

    // The destroy function must match the kind of struct created; a null info is passed as a null
    // pointer.
    ~PngContext() {
        if (!png) return;
        if (writing)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        else
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Never returns: the message is kept (cut to 159 characters) and control jumps to the innermost
// setjmp.
void OnPngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(context->error, sizeof context->error, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Warnings (odd colour profiles, ancillary chunks with a bad CRC that libpng skips) do not stop
// the image from showing.
void OnPngWarning(png_structp, png_const_charp) {}

// Pixels are decoded straight into the surface, so libpng's own blocks are small (row buffers,
// palette, zlib state, text). A chunk that claims a gigabyte of text would otherwise be allocated and
// zeroed whole before its bytes are found missing; refused, libpng skips it or fails the file.
constexpr png_alloc_size_t kMaxLibpngBlock = 16 * 1024 * 1024;

png_voidp AllocateBounded(png_structp, png_alloc_size_t size) {
    // A request of exactly 16 MiB still passes; any larger one gets null.
    return size <= kMaxLibpngBlock ? std::malloc(size) : nullptr;
}

void FreeBlock(png_structp, png_voidp block) { std::free(block); }

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    // A short read raises a libpng error, so a truncated file ends in the setjmp of the running
    // protected function.
    if (context->file->Read(data, length) != length) png_error(png, "unexpected end of file");
}

void WriteToStream(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    // The bytes go to the temporary stream Save creates, never straight to the caller's output.
    context->stream->Write(data, static_cast<uint32_t>(length));
}

// Nothing to flush: the output stays in memory until Save appends it.
void FlushStream(png_structp) {}

void CollectTexts(PngContext& c) {
    png_textp texts = nullptr;
    int count = png_get_text(c.png, c.info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        // A positive compression value marks an iTXt chunk, whose length is held in itxt_length. A
        // null text becomes an empty string, and a repeated key keeps the later chunk's text.
        size_t length = texts[i].compression > 0 ? texts[i].itxt_length : texts[i].text_length;
        (*c.textsRead)[texts[i].key] =
            std::string(texts[i].text ? texts[i].text : "", texts[i].text ? length : 0);
    }
}

// Sets up the transforms for the file's colour type; false (with the format) when it is accepted.
bool ChooseTransforms(PngContext& c, ISurface::PIXEL_BITS& bits) {
    // Example: an 8-bit palette file with tRNS becomes RGB, the tRNS entries become an alpha byte,
    // and the result is PIXEL_BITS_32 in BGRA order.
    int depth = png_get_bit_depth(c.png, c.info);
    int type = png_get_color_type(c.png, c.info);
    bool trns = png_get_valid(c.png, c.info, PNG_INFO_tRNS) != 0;
    switch (type) {
    case PNG_COLOR_TYPE_GRAY:
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(c.png);
        bits = ISurface::PIXEL_BITS_8;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(c.png);
        bits = trns ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (depth != 8 && depth != 16) return true;
        bits = trns ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(c.png);
        bits = ISurface::PIXEL_BITS_32;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth != 8 && depth != 16) return true;
        bits = ISurface::PIXEL_BITS_32;
        break;
    default:
        return true;
    }
    // Grey with tRNS is left as plain grey, so its transparency is dropped.
    if (type != PNG_COLOR_TYPE_GRAY && trns) png_set_tRNS_to_alpha(c.png);
    if (depth == 16) png_set_strip_16(c.png);
    // A 24-bit surface still takes 4 bytes per pixel here: an opaque 0xff byte follows each pixel,
    // matching the width * 4 rows ReadImageProtected expects.
    if (bits == ISurface::PIXEL_BITS_24) png_set_filler(c.png, 0xff, PNG_FILLER_AFTER);
    if (bits != ISurface::PIXEL_BITS_8) png_set_bgr(c.png);
    // Makes png_read_image run every interlace pass, so interlaced files fill the same rows in
    // place.
    png_set_interlace_handling(c.png);
    return false;
}

// The header is checked against the size limit before libpng allocates anything for the image.
bool ReadHeaderProtected(PngContext& c) {
    // A nonzero return means libpng jumped back here from OnPngError.
    if (setjmp(png_jmpbuf(c.png))) return true;
    // libpng refuses a width or height above the limit while it reads IHDR, before allocating for
    // the image.
    png_set_user_limits(c.png, ISurface::MAX_DIMENSION, ISurface::MAX_DIMENSION);
    png_set_read_fn(c.png, &c, ReadFromFile);
    png_read_info(c.png, c.info);
    if (ISurface::IsTooLarge(png_get_image_width(c.png, c.info), png_get_image_height(c.png, c.info))) {
        std::snprintf(c.error, sizeof c.error, "image too large");
        return true;
    }
    return false;
}

bool ReadImageProtected(PngContext& c) {
    if (setjmp(png_jmpbuf(c.png))) return true;
    ISurface::PIXEL_BITS bits = ISurface::PIXEL_BITS_32;
    if (ChooseTransforms(c, bits)) {
        std::snprintf(c.error, sizeof c.error, "unsupported colour type or depth");
        return true;
    }
    // Refreshes the info so that the sizes and row bytes reflect the transforms chosen above.
    png_read_update_info(c.png, c.info);
    int width = static_cast<int>(png_get_image_width(c.png, c.info));
    int height = static_cast<int>(png_get_image_height(c.png, c.info));
    size_t bytesPerPixel = bits == ISurface::PIXEL_BITS_8 ? 1 : 4;
    // Example: width 100 in RGB gives 100 * 4 = 400 row bytes after the filler; grey gives 100.
    // Any other value would not fit the surface lines.
    if (png_get_rowbytes(c.png, c.info) != static_cast<size_t>(width) * bytesPerPixel) {
        std::snprintf(c.error, sizeof c.error, "unexpected row layout");
        return true;
    }
    // Init returns true on failure.
    if (c.surface->Init(width, height, bits, 0)) {
        std::snprintf(c.error, sizeof c.error, "cannot create a %dx%d surface", width, height);
        return true;
    }
    c.surface->Lock();
    c.locked = true;
    c.rows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        c.rows[static_cast<size_t>(y)] = c.surface->GetLine(y);
        if (!c.rows[static_cast<size_t>(y)]) {
            std::snprintf(c.error, sizeof c.error, "surface cannot be written");
            return true;
        }
    }
    png_read_image(c.png, c.rows.data());
    // With a null info, text chunks after the image data are read but not kept.
    png_read_end(c.png, nullptr);
    return false;
}

bool WriteProtected(PngContext& c, int colourType, int level) {
    if (setjmp(png_jmpbuf(c.png))) return true;
    png_set_write_fn(c.png, &c, WriteToStream, FlushStream);
    // Always 8 bits per channel and no interlace.
    png_set_IHDR(c.png, c.info, static_cast<png_uint_32>(c.surface->GetWidth()),
                 static_cast<png_uint_32>(c.surface->GetHeight()), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(c.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(c.png, level);
    if (!c.texts.empty()) png_set_text(c.png, c.info, c.texts.data(), static_cast<int>(c.texts.size()));
    png_write_info(c.png, c.info);
    if (colourType != PNG_COLOR_TYPE_GRAY) png_set_bgr(c.png);
    // When writing, the filler call says each input pixel has a fourth byte after it, which libpng
    // drops; the 0 itself is not written.
    if (colourType == PNG_COLOR_TYPE_RGB) png_set_filler(c.png, 0, PNG_FILLER_AFTER);
    png_write_image(c.png, c.rows.data());
    png_write_end(c.png, c.info);
    return false;
}

} // namespace

void CPng::GetExtensions(std::vector<std::string>& out) const {
    // Replaces whatever `out` held.
    out = {"png", "PNG"};
}

bool CPng::Load(ISurface* target, CFile& source) {
    m_error.clear();
    m_texts.clear();
    // A cheap look at the signature and the first chunk's name keeps other formats away from libpng.
    uint8_t head[16];
    // The 16 bytes cover the 8-byte signature, the first chunk's 4-byte length and its 4-byte
    // type; only the signature's first 4 bytes are compared.
    if (source.Read(head, sizeof head) != sizeof head || std::memcmp(head, "\x89PNG", 4) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0) {
        m_error = "not a PNG file";
        return true;
    }
    // Moves back over the 16 bytes just read, so libpng reads the file from its signature.
    if (source.Seek(-static_cast<int64_t>(sizeof head), 1) != 0) {
        m_error = "cannot seek back";
        return true;
    }
    // Declared before any setjmp, so its destructor runs on every return path.
    PngContext c;
    // Only decoding uses the bounded allocator; Save's encoder uses libpng's default one.
    c.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &c, OnPngError, OnPngWarning, nullptr,
                                     AllocateBounded, FreeBlock);
    if (c.png) c.info = png_create_info_struct(c.png);
    if (!c.png || !c.info) {
        m_error = "cannot create the PNG decoder";
        return true;
    }
    c.file = &source;
    c.surface = target;
    c.textsRead = &m_texts;
    bool failed = ReadHeaderProtected(c);
    if (!failed) CollectTexts(c);
    // With a null target only the header and text chunks are read, and m_texts is still filled.
    if (!failed && target) failed = ReadImageProtected(c);
    if (!failed && target) target->OnDecoded();
    // Unlocks on failure as well as on success.
    if (c.locked) target->Unlock();
    if (failed) m_error = c.error;
    return failed;
}

bool CPng::Save(ISurface& source, CBinaryStream& out, int level) {
    return Save(source, out, level, TextMap());
}

bool CPng::Save(ISurface& source, CBinaryStream& out, int level, const TextMap& texts) {
    m_error.clear();
    int width = source.GetWidth();
    int height = source.GetHeight();
    int colourType = PNG_COLOR_TYPE_RGB;
    // 8-bit surfaces become grey, 24-bit RGB (from 4-byte rows) and 32-bit RGBA.
    switch (source.GetPixelBits()) {
    case ISurface::PIXEL_BITS_8:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case ISurface::PIXEL_BITS_24:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case ISurface::PIXEL_BITS_32:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        m_error = "unknown pixel format";
        return true;
    }
    if (width <= 0 || height <= 0) {
        m_error = "surface has no pixels";
        return true;
    }
    // Clamps into zlib's range: 12 becomes 9, -1 becomes 0.
    if (level < 0) level = 0;
    if (level > 9) level = 9;

    PngContext c;
    c.writing = true;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, OnPngError, OnPngWarning);
    if (c.png) c.info = png_create_info_struct(c.png);
    if (!c.png || !c.info) {
        m_error = "cannot create the PNG encoder";
        return true;
    }
    // Encoding into a separate stream means `out` stays unchanged when any step fails.
    CBinaryStream encoded;
    c.stream = &encoded;
    c.surface = &source;
    for (const auto& [key, text] : texts) {
        // Each chunk points into the strings of `texts`, which outlive WriteProtected.
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        // libpng copies keys and texts in png_set_text; it never writes through these pointers.
        chunk.key = const_cast<char*>(key.c_str());
        chunk.text = const_cast<char*>(text.c_str());
        chunk.text_length = text.size();
        c.texts.push_back(chunk);
    }
    source.Lock();
    c.rows.resize(static_cast<size_t>(height));
    bool failed = false;
    // Stops at the first line the surface cannot give.
    for (int y = 0; y < height && !failed; ++y) {
        c.rows[static_cast<size_t>(y)] = source.GetLine(y);
        failed = c.rows[static_cast<size_t>(y)] == nullptr;
    }
    if (failed)
        std::snprintf(c.error, sizeof c.error, "surface cannot be read");
    else
        failed = WriteProtected(c, colourType, level);
    // Unlocks on every path after the Lock above.
    source.Unlock();
    if (failed) {
        m_error = c.error;
        return true;
    }
    out.Append(encoded);
    return false;
}

} // namespace velmora
