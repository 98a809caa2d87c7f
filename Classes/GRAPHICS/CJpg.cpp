#include "GRAPHICS/CJpg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace velmora {

namespace {

// libjpeg reports errors through error_exit, which must not return: it longjmps back into
// DecodeProtected. Objects with destructors live in the caller, outside the jump.
struct JpgContext {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager;
    jmp_buf jump;
    char error[JMSG_LENGTH_MAX] = "";
    ISurface* surface = nullptr;
    bool locked = false;
    const uint8_t* data = nullptr;
    size_t length = 0;
    const uint8_t* mask = nullptr;
    size_t maskLength = 0;
    std::vector<uint8_t>* maskPixels = nullptr;
    bool readingHeader = false;

    JpgContext() { std::memset(&cinfo, 0, sizeof cinfo); }
    // Safe on a half-created object: libjpeg checks its memory manager first.
    ~JpgContext() { jpeg_destroy_decompress(&cinfo); }
};

JpgContext* ContextOf(j_common_ptr cinfo) {
    return reinterpret_cast<JpgContext*>(cinfo->client_data);
}

void OnJpgErrorExit(j_common_ptr cinfo) {
    JpgContext* context = ContextOf(cinfo);
    (*cinfo->err->format_message)(cinfo, context->error);
    std::longjmp(context->jump, 1);
}

// Two warnings mean the picture is incomplete, and fail the load instead of letting the rest of it
// come out grey: the entropy decoder needing bits that are not there (a scan cut short, or damaged),
// and the file ending inside the headers. The memory source also warns when a complete image merely
// lacks its end marker (the bit reader fetches ahead); such files show as they always have.
void OnJpgMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    int code = cinfo->err->msg_code;
    if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && ContextOf(cinfo)->readingHeader))
        OnJpgErrorExit(cinfo);
}

void ApplyFastSettings(jpeg_decompress_struct& cinfo) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    cinfo.quantize_colors = FALSE;
    cinfo.dither_mode = JDITHER_NONE;
}

// Puts the mask bytes into the filler bytes of one B,G,R,X row. Whole-word operations let the
// compiler vectorise the loop; byte stores at a stride of four do not.
void JoinMask(uint8_t* pixels, const uint8_t* mask, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, pixels + 4 * x, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = (word & 0xffffff00u) | mask[x];
#else
        word = (word & 0x00ffffffu) | static_cast<uint32_t>(mask[x]) << 24;
#endif
        std::memcpy(pixels + 4 * x, &word, 4);
    }
}

bool Fail(JpgContext& c, const char* message) {
    std::snprintf(c.error, sizeof c.error, "%s", message);
    return true;
}

bool TooLarge(const jpeg_decompress_struct& cinfo) {
    return ISurface::IsTooLarge(cinfo.image_width, cinfo.image_height);
}

bool DecodeProtected(JpgContext& c) {
    jpeg_decompress_struct& cinfo = c.cinfo;
    if (setjmp(c.jump)) return true;
    cinfo.err = jpeg_std_error(&c.errorManager);
    c.errorManager.error_exit = OnJpgErrorExit;
    c.errorManager.emit_message = OnJpgMessage;
    cinfo.client_data = &c; // kept by jpeg_create_decompress
    jpeg_create_decompress(&cinfo);
    // A progressive image keeps all its coefficients in memory; without a cap a hostile header
    // could ask for gigabytes before a single pixel is decoded.
    cinfo.mem->max_memory_to_use = CJpg::MAX_FILE_BYTES * 2;

    JDIMENSION maskWidth = 0, maskHeight = 0;
    if (c.mask) {
        jpeg_mem_src(&cinfo, c.mask, static_cast<unsigned long>(c.maskLength));
        c.readingHeader = true;
        if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return Fail(c, "mask has no image");
        c.readingHeader = false;
        if (TooLarge(cinfo)) return Fail(c, "mask too large");
        ApplyFastSettings(cinfo);
        cinfo.out_color_space = JCS_GRAYSCALE;
        jpeg_start_decompress(&cinfo);
        maskWidth = cinfo.output_width;
        maskHeight = cinfo.output_height;
        size_t size = static_cast<size_t>(maskWidth) * maskHeight;
        if (c.maskPixels->size() < size) c.maskPixels->resize(size);
        uint8_t* pixels = c.maskPixels->data();
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            JDIMENSION count = 0;
            for (; count < 16 && cinfo.output_scanline + count < maskHeight; ++count)
                rows[count] = pixels + static_cast<size_t>(cinfo.output_scanline + count) * maskWidth;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
        jpeg_finish_decompress(&cinfo);
    }

    jpeg_mem_src(&cinfo, c.data, static_cast<unsigned long>(c.length));
    c.readingHeader = true;
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return Fail(c, "no image");
    c.readingHeader = false;
    if (TooLarge(cinfo)) return Fail(c, "image too large");
    if (c.mask && (cinfo.image_width != maskWidth || cinfo.image_height != maskHeight))
        return Fail(c, "mask size differs from the image size");
    ISurface::PIXEL_BITS bits;
    if (cinfo.num_components == 3) {
        bits = c.mask ? ISurface::PIXEL_BITS_32 : ISurface::PIXEL_BITS_24;
        cinfo.out_color_space = JCS_EXT_BGRX;
    } else if (cinfo.num_components == 1 && !c.mask) {
        bits = ISurface::PIXEL_BITS_8;
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else {
        return Fail(c, c.mask ? "a masked image must be in colour" : "unsupported component count");
    }
    ApplyFastSettings(cinfo);
    jpeg_start_decompress(&cinfo);
    int width = static_cast<int>(cinfo.output_width);
    int height = static_cast<int>(cinfo.output_height);
    if (c.surface->Init(width, height, bits, 0)) return Fail(c, "cannot create the surface");
    if (cinfo.output_components != c.surface->GetBytesPerPixel()) return Fail(c, "unexpected output layout");
    c.surface->Lock();
    c.locked = true;
    const uint8_t* maskRow = c.mask ? c.maskPixels->data() : nullptr;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Several rows per call let libjpeg write merged-upsampled row pairs straight into the surface.
        JSAMPROW rows[16];
        int first = static_cast<int>(cinfo.output_scanline);
        int count = 0;
        for (; count < 16 && first + count < height; ++count) {
            rows[count] = c.surface->GetLine(first + count);
            if (!rows[count]) return Fail(c, "surface cannot be written");
        }
        int got = static_cast<int>(jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count)));
        if (!maskRow) continue;
        for (int r = 0; r < got; ++r) {
            JoinMask(rows[r], maskRow, width);
            maskRow += width;
        }
    }
    c.surface->OnDecoded();
    jpeg_finish_decompress(&cinfo);
    return false;
}

} // namespace

void CJpg::GetExtensions(std::vector<std::string>& out) const {
    out = {"jpg", "jpeg", "JPG", "JPEG"};
}

bool CJpg::Load(ISurface* target, CFile& source) {
    if (!target) {
        m_error = "no target surface";
        return true;
    }
    int64_t size = source.GetSize() - source.Tell();
    if (size < 0 || size > MAX_FILE_BYTES) {
        m_error = "file size out of range";
        return true;
    }
    if (source.ReadAll(m_file)) {
        m_error = "cannot read the file";
        return true;
    }
    return LoadFromMemory(target, reinterpret_cast<const uint8_t*>(m_file.data()), m_file.size(), nullptr, 0);
}

bool CJpg::LoadFromMemory(ISurface* target, const uint8_t* data, size_t length, const uint8_t* mask,
                          size_t maskLength) {
    m_error.clear();
    if (!target || !data || length < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        m_error = "not a JPEG image";
        return true;
    }
    if (mask && (maskLength < 2 || mask[0] != 0xFF || mask[1] != 0xD8)) {
        m_error = "mask is not a JPEG image";
        return true;
    }
    JpgContext c;
    c.surface = target;
    c.data = data;
    c.length = length;
    c.mask = mask;
    c.maskLength = maskLength;
    c.maskPixels = &m_mask;
    bool failed = DecodeProtected(c);
    if (c.locked) target->Unlock();
    if (failed) m_error = c.error;
    return failed;
}

} // namespace velmora
