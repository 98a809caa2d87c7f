/*
 * Decodes Ogg Vorbis from an in-memory copy of the file: Open reads the rest of the file into
 * CState::data and opens vorbisfile over it through four callbacks that move CState::cursor. Read
 * copies decoded 16-bit samples to the caller, parks the surplus of a request smaller than one
 * frame in pending, and at the end of the data asks ContinueWithLoopPart for the "_b" part. Rewind
 * reopens the decoder over the same bytes instead of seeking.
 */
#include "SOUND/CVorbis.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

namespace velmora {

struct CVorbis::CState {
    std::string data; // the whole compressed file
    size_t cursor = 0;
    OggVorbis_File decoder;
    bool decoderOpen = false;
    // The decoder hands out whole sample frames only: what did not fit the last request waits here.
    std::string pending;
};

namespace {

size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
    auto* state = static_cast<CVorbis::CState*>(source);
    if (size == 0) return 0;
    size_t left = state->data.size() - state->cursor;
    // Whole items only: with 10 bytes left, size 4 and count 5 this copies 2 items and moves the
    // cursor by 8; 0 at the end reads as end of file.
    size_t items = std::min(count, left / size);
    std::memcpy(out, state->data.data() + state->cursor, items * size);
    state->cursor += items * size;
    return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
    auto* state = static_cast<CVorbis::CState*>(source);
    ogg_int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<ogg_int64_t>(state->cursor)
                                            : static_cast<ogg_int64_t>(state->data.size());
    ogg_int64_t target = base + offset;
    // A target outside 0..size fails with the cursor unchanged.
    if (target < 0 || target > static_cast<ogg_int64_t>(state->data.size())) return -1;
    state->cursor = static_cast<size_t>(target);
    return 0;
}

long TellMemory(void* source) {
    return static_cast<long>(static_cast<CVorbis::CState*>(source)->cursor);
}

// Nothing to close: the bytes go with CState.
int CloseMemory(void*) {
    return 0;
}

// Reads the rest of `file` from where it stands.
bool ReadRest(CFile& file, std::string& out) {
    int64_t size = file.GetSize(), position = file.Tell();
    // True means failure, as with the other helpers here; a short read only shortens the data.
    if (size < 0 || position < 0 || position > size) return true;
    out.resize(static_cast<size_t>(size - position));
    size_t got = out.empty() ? 0 : file.Read(&out[0], out.size());
    out.resize(got);
    return false;
}

} // namespace

CVorbis::CVorbis(CFileFactory* files) : CSoundStream(files) {}

CVorbis::~CVorbis() {
    Free();
}

void CVorbis::Free() {
    // ov_clear only after a successful open.
    if (m_state && m_state->decoderOpen) ov_clear(&m_state->decoder);
    m_state.reset();
}

bool CVorbis::OpenDecoder() {
    const ov_callbacks callbacks = {ReadMemory, SeekMemory, CloseMemory, TellMemory};
    // The decoder reads from the start of the bytes each time it is opened.
    m_state->cursor = 0;
    m_state->decoderOpen = ov_open_callbacks(m_state.get(), &m_state->decoder, nullptr, 0, callbacks) == 0;
    return !m_state->decoderOpen;
}

bool CVorbis::Open(CFilePtr file) {
    Free();
    m_file = std::move(file);
    if (!m_file) return true;
    m_state = std::make_unique<CState>();
    if (ReadRest(*m_file, m_state->data) || OpenDecoder()) {
        Free();
        return true;
    }
    const vorbis_info* info = ov_info(&m_state->decoder, -1);
    const ogg_int64_t frames = ov_pcm_total(&m_state->decoder, -1);
    // A negative total means the length is unknown, which is refused.
    if (!info || info->channels < 1 || info->rate < 1 || frames < 0) {
        Free();
        return true;
    }
    m_sampleRate = static_cast<uint32_t>(info->rate);
    m_channels = static_cast<uint16_t>(info->channels);
    // Bytes of 16-bit output: 1000 stereo frames give 4000.
    m_dataSize = static_cast<uint64_t>(frames) * m_channels * 2;
    return false;
}

int64_t CVorbis::Read(void* buffer, size_t bytes) {
    if (!m_state) return -1;
    char* out = static_cast<char*>(buffer);
    size_t total = 0;
    // A damaged page is a hole the decoder steps over; a run of them without any sound is the end.
    int holes = 0;
    // m_state is checked on every pass because ContinueWithLoopPart reopens this object, and a
    // broken "_b" part leaves it freed.
    while (m_state && total < bytes) {
        std::string& pending = m_state->pending;
        if (!pending.empty()) {
            const size_t n = std::min(pending.size(), bytes - total);
            std::memcpy(out + total, pending.data(), n);
            pending.erase(0, n);
            total += n;
            continue;
        }
        // Less room than one frame: decode into the side buffer and hand out a part of it.
        const size_t frame = 2u * m_channels;
        // Stereo frames are 4 bytes: with 3 bytes of room left, one decode goes to the side
        // buffer, 3 bytes go out and the rest waits in pending.
        const bool partial = bytes - total < frame;
        char side[4096];
        char* target = partial ? side : out + total;
        // One call asks for at most 1 MiB, since ov_read takes an int length.
        const size_t room = partial ? sizeof side : std::min<size_t>(bytes - total, 1 << 20);
        int link = 0;
        // Little-endian, 16-bit words, signed.
        long got = ov_read(&m_state->decoder, target, static_cast<int>(room), 0, 2, 1, &link);
        if (got > 0) {
            holes = 0;
            if (partial)
                pending.assign(side, static_cast<size_t>(got));
            else
                total += static_cast<size_t>(got);
        } else if (got == OV_HOLE && ++holes < 64) {
            continue;
        } else if (!ContinueWithLoopPart()) {
            // The end of this file, or damage the decoder cannot step over.
            break;
        }
    }
    return static_cast<int64_t>(total);
}

void CVorbis::Rewind() {
    if (!m_state) return;
    m_state->pending.clear();
    if (m_state->decoderOpen) ov_clear(&m_state->decoder);
    // If reopening fails the state is freed and Read returns -1 from then on.
    if (OpenDecoder()) Free();
}

} // namespace velmora
