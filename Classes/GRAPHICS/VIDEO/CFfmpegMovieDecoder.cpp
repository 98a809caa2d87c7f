/*
 * Decodes a movie file through FFmpeg on a worker thread. Open wraps a CFile in custom I/O, picks
 * the best video stream and an optional sound stream, then starts Run. Run reads packets, decodes
 * them, and pushes BGRA pictures into a bounded frame queue and 16-bit stereo samples into a ring
 * buffer. The playing side takes due pictures with TakeFrame and sound with ReadAudio. Both sides
 * share m_lock and two condition variables: m_space signals that room was freed, and m_filled that
 * data arrived or the worker finished. The destructor stops and joins the worker before it frees
 * any FFmpeg object.
 */
#include "GRAPHICS/VIDEO/CFfmpegMovieDecoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "FILE/CFile.h"
#include "GRAPHICS/ISurface.h"
#include "GRAPHICS/VIDEO/FfmpegLibraries.h"

namespace velmora {

namespace {

// Size of the buffer FFmpeg fills through ReadPacket.
constexpr int kIoBufferSize = 64 * 1024;
// Single damaged packets are common in old MPEG files and decoders recover from them; a run this
// long means the rest of the stream is not a movie any more.
constexpr int kInvalidPacketsInARow = 16;
// The engine's clock counts whole milliseconds: a picture due within the millisecond is due.
constexpr double kTimeSlack = 0.001;

// Loaded with the first decoder; null when the libraries could not be, with the reason.
const FfmpegApi* g_ffmpeg = nullptr;
std::string g_ffmpegError;

// Valid only after LoadFfmpeg succeeded; every caller is reached only once g_ffmpeg is known to be
// set.
const FfmpegApi& Ff() {
    return *g_ffmpeg;
}

// FFmpeg's message for an error code, used in the failure texts below.
std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ff().av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

// call_once loads the libraries at most once per process, even when the first decoders are created
// from several threads. A decoder is still returned when loading failed, and its Open reports why.
std::unique_ptr<IMovieDecoder> CreateMovieDecoder() {
    // FFmpeg would print its own notes on every damaged packet to the terminal; the engine reports
    // what matters to the author in its own log.
    static std::once_flag load;
    std::call_once(load, [] {
        g_ffmpeg = LoadFfmpeg(g_ffmpegError);
        if (g_ffmpeg) g_ffmpeg->av_log_set_level(AV_LOG_QUIET);
    });
    return std::make_unique<CFfmpegMovieDecoder>();
}

// m_stop is set first and both waits are woken under the lock, so a blocked worker or reader sees
// it. The worker is joined before the contexts it uses are freed.
CFfmpegMovieDecoder::~CFfmpegMovieDecoder() {
    m_stop = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_space.notify_all();
        m_filled.notify_all();
    }
    if (m_worker.joinable()) m_worker.join();
    if (!g_ffmpeg) return; // nothing of FFmpeg's was ever made
    Ff().sws_freeContext(m_scaler);
    Ff().swr_free(&m_resampler);
    Ff().av_frame_free(&m_frame);
    Ff().av_packet_free(&m_packet);
    Ff().avcodec_free_context(&m_video);
    Ff().avcodec_free_context(&m_audio);
    Ff().avformat_close_input(&m_format);
    // The I/O buffer is freed through the context's own pointer before the context itself.
    if (m_io) {
        Ff().av_freep(&m_io->buffer);
        Ff().avio_context_free(&m_io);
    }
}

// Zero bytes read is reported to FFmpeg as end of file; a negative size reads nothing.
int CFfmpegMovieDecoder::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<CFfmpegMovieDecoder*>(opaque);
    size_t got = self->m_file->Read(buffer, static_cast<size_t>(std::max(size, 0)));
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

// AVSEEK_SIZE asks only for the total size. Otherwise whence maps to origin 0, 1 or 2 with the
// force flag stripped, and the result is the new position or -1.
int64_t CFfmpegMovieDecoder::SeekPacket(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<CFfmpegMovieDecoder*>(opaque);
    if (whence & AVSEEK_SIZE) return self->m_file->GetSize();
    int origin = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? 1 : (whence & ~AVSEEK_FORCE) == SEEK_END ? 2 : 0;
    if (self->m_file->Seek(offset, origin) != 0) return -1;
    return self->m_file->Tell();
}

// FFmpeg polls this during blocking I/O and aborts the call once it returns nonzero, which lets
// the destructor end a stuck read.
int CFfmpegMovieDecoder::Interrupt(void* opaque) {
    return static_cast<CFfmpegMovieDecoder*>(opaque)->m_stop ? 1 : 0;
}

// Keeps the reason for GetLastError and returns true, so `return Fail(...)` reports failure.
bool CFfmpegMovieDecoder::Fail(const std::string& why) {
    m_openError = why;
    return true;
}

// Returns true on failure. Objects allocated before the failure stay in members and are freed by
// the destructor.
bool CFfmpegMovieDecoder::Open(std::unique_ptr<CFile> file) {
    if (!g_ffmpeg) return Fail("FFmpeg cannot be loaded: " + g_ffmpegError);
    if (!file) return Fail("no file");
    m_file = std::move(file);
    auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(kIoBufferSize));
    if (!buffer) return Fail("out of memory");
    m_io = Ff().avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadPacket, nullptr, &SeekPacket);
    if (!m_io) {
        // No context owns the buffer yet, so it is freed here.
        Ff().av_free(buffer);
        return Fail("out of memory");
    }
    m_format = Ff().avformat_alloc_context();
    if (!m_format) return Fail("out of memory");
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->interrupt_callback.callback = &Interrupt;
    m_format->interrupt_callback.opaque = this;
    // The name only helps FFmpeg guess the format; the bytes come from m_file.
    const std::string name = m_file->GetName();
    int result = Ff().avformat_open_input(&m_format, name.c_str(), nullptr, nullptr);
    if (result < 0) return Fail("not a movie FFmpeg can read (" + ErrorText(result) + ")");
    // The first half second tells the streams of any file a game ships; FFmpeg's default of five
    // seconds (decoding every picture on the way) is what a player would wait for at the tag.
    m_format->max_analyze_duration = AV_TIME_BASE / 2;
    result = Ff().avformat_find_stream_info(m_format, nullptr);
    if (result < 0) return Fail("the streams cannot be read (" + ErrorText(result) + ")");

    m_videoStream = Ff().av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_videoStream < 0) return Fail("the file has no video stream");
    const AVCodecParameters* picture = m_format->streams[m_videoStream]->codecpar;
    if (picture->width <= 0 || picture->height <= 0 || ISurface::IsTooLarge(picture->width, picture->height))
        return Fail("the picture size " + std::to_string(picture->width) + " x " +
                    std::to_string(picture->height) + " is not one the engine shows");
    // OpenCodec has already recorded the reason.
    if (OpenCodec(m_videoStream, m_video)) return true;
    m_info.width = picture->width;
    m_info.height = picture->height;
    AVRational rate = Ff().av_guess_frame_rate(m_format, m_format->streams[m_videoStream], nullptr);
    // A frame rate of 0 means unknown; PushVideo then steps untimed pictures by 1/30 s.
    m_info.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;

    // Sound is optional: a movie whose sound does not decode plays silently.
    m_audioStream = Ff().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_videoStream, nullptr, 0);
    // Any sound failure drops the sound stream and clears the reason, so Open still succeeds and
    // GetLastError stays empty.
    if (m_audioStream >= 0 && (OpenCodec(m_audioStream, m_audio) || OpenResampler())) {
        Ff().avcodec_free_context(&m_audio);
        m_audioStream = -1;
        m_openError.clear();
    }
    m_info.hasAudio = m_audioStream >= 0;
    // MPEG program streams start at about half a second; the movie starts at its first timestamp.
    m_startTime = m_format->start_time != AV_NOPTS_VALUE
                      ? static_cast<double>(m_format->start_time) / AV_TIME_BASE
                      : 0.0;

    m_frame = Ff().av_frame_alloc();
    m_packet = Ff().av_packet_alloc();
    if (!m_frame || !m_packet) return Fail("out of memory");
    // The ring holds kAudioQueueFrames stereo frames of two int16 values each.
    m_samples.assign(kAudioQueueFrames * 2, 0);
    // The worker starts last, once every member it reads is set.
    m_worker = std::thread([this] { Run(); });
    return false;
}

// `context` is stored even when a later step fails, so the destructor frees it; pkt_timebase lets
// the decoder interpret packet timestamps.
bool CFfmpegMovieDecoder::OpenCodec(int stream, AVCodecContext*& context) {
    const AVCodecParameters* parameters = m_format->streams[stream]->codecpar;
    const AVCodec* codec = Ff().avcodec_find_decoder(parameters->codec_id);
    if (!codec) return Fail(std::string("no decoder for ") + Ff().avcodec_get_name(parameters->codec_id));
    context = Ff().avcodec_alloc_context3(codec);
    if (!context) return Fail("out of memory");
    if (Ff().avcodec_parameters_to_context(context, parameters) < 0) return Fail("bad codec parameters");
    context->pkt_timebase = m_format->streams[stream]->time_base;
    int result = Ff().avcodec_open2(context, codec, nullptr);
    if (result < 0)
        return Fail(std::string("the ") + codec->name + " decoder cannot start (" + ErrorText(result) + ")");
    return false;
}

// Converts any input layout and sample format to stereo S16 at kAudioRate. An unspecified or empty
// layout is replaced by the default layout for its channel count, with at least one channel.
bool CFfmpegMovieDecoder::OpenResampler() {
    AVChannelLayout stereo;
    Ff().av_channel_layout_default(&stereo, 2);
    AVChannelLayout input;
    if (m_audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_audio->ch_layout.nb_channels <= 0)
        Ff().av_channel_layout_default(&input, std::max(1, m_audio->ch_layout.nb_channels));
    else if (Ff().av_channel_layout_copy(&input, &m_audio->ch_layout) < 0)
        return Fail("out of memory");
    int result = Ff().swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, kAudioRate, &input,
                                          m_audio->sample_fmt, m_audio->sample_rate, 0, nullptr);
    Ff().av_channel_layout_uninit(&input);
    Ff().av_channel_layout_uninit(&stereo);
    if (result < 0 || Ff().swr_init(m_resampler) < 0) return Fail("the sound cannot be converted");
    return false;
}

void CFfmpegMovieDecoder::SetOutputSize(int width, int height) {
    m_outWidth = width;
    m_outHeight = height;
}

// The number of pictures of the latest size (m_frameBytes) that fit in m_queueBytes, and never
// fewer than kVideoQueueFrames.
size_t CFfmpegMovieDecoder::QueueLimit() const {
    return std::max(kVideoQueueFrames, m_queueBytes / m_frameBytes);
}

// Only the first worker failure is kept; later ones only keep m_failed set.
void CFfmpegMovieDecoder::WorkerFail(const std::string& why) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_failed) m_error = why;
    m_failed = true;
}

// The loop ends at end of file, on a read error, when a decode step returns false, or on stop.
// Packets of any other stream are dropped.
void CFfmpegMovieDecoder::Run() {
    bool going = true;
    while (going && !m_stop) {
        int result = Ff().av_read_frame(m_format, m_packet);
        if (result < 0) {
            // A file cut short usually ends with a plain end of file; anything else is a failure.
            if (result != AVERROR_EOF && !m_stop) WorkerFail("reading failed (" + ErrorText(result) + ")");
            break;
        }
        if (m_packet->stream_index == m_videoStream)
            going = Decode(m_video, m_packet, true);
        else if (m_packet->stream_index == m_audioStream)
            going = Decode(m_audio, m_packet, false);
        Ff().av_packet_unref(m_packet);
    }
    // What the decoders still hold comes out at the end.
    if (going && !m_stop) {
        // A null packet flushes each decoder. Sound is flushed only when the video flush went on.
        if (Decode(m_video, nullptr, true) && m_audio) (void)Decode(m_audio, nullptr, false);
    }
    // m_done wakes TakeFrame and ReadAudio, which then stop waiting for more.
    std::lock_guard<std::mutex> guard(m_lock);
    m_done = true;
    m_filled.notify_all();
}

// Returns false to stop the worker. Invalid data is skipped up to 15 packets in a row, and the
// 16th ends decoding. The flush call can report end of file, which is not an error.
bool CFfmpegMovieDecoder::Decode(AVCodecContext* context, const AVPacket* packet, bool video) {
    int result = Ff().avcodec_send_packet(context, packet);
    if (result == AVERROR_INVALIDDATA) {
        if (++m_invalidInARow < kInvalidPacketsInARow) return true;
        WorkerFail("the stream is damaged (" + ErrorText(result) + ")");
        return false;
    }
    if (result < 0 && result != AVERROR_EOF) {
        WorkerFail("decoding failed (" + ErrorText(result) + ")");
        return false;
    }
    // Any accepted packet resets the run of damaged ones.
    m_invalidInARow = 0;
    for (;;) {
        result = Ff().avcodec_receive_frame(context, m_frame);
        // EAGAIN means the decoder needs more input. EOF means a flushed decoder is empty.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            WorkerFail("decoding failed (" + ErrorText(result) + ")");
            return false;
        }
        bool going = video ? PushVideo(m_frame) : PushAudio(m_frame);
        Ff().av_frame_unref(m_frame);
        if (!going) return false;
    }
}

// Picture times are in seconds from the movie's first timestamp. A picture without one follows the
// previous picture by one frame interval.
bool CFfmpegMovieDecoder::PushVideo(const AVFrame* frame) {
    const AVStream* stream = m_format->streams[m_videoStream];
    double time;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        time = static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base) - m_startTime;
    else
        time = m_lastVideoTime + (m_info.frameRate > 0 ? 1.0 / m_info.frameRate : 1.0 / 30);
    m_lastVideoTime = time;
    if (frame->width <= 0 || frame->height <= 0 || ISurface::IsTooLarge(frame->width, frame->height)) {
        WorkerFail("a picture of " + std::to_string(frame->width) + " x " + std::to_string(frame->height));
        return false;
    }
    // An unset or oversized output size falls back to the picture's own size.
    int width = m_outWidth, height = m_outHeight;
    if (width <= 0 || height <= 0 || ISurface::IsTooLarge(width, height)) {
        width = frame->width;
        height = frame->height;
    }
    // Point sampling when nothing is scaled keeps the stored colours; bilinear otherwise.
    const int flags = width == frame->width && height == frame->height ? SWS_POINT : SWS_BILINEAR;
    // The cached context is reused while the sizes, formats and flags stay the same.
    m_scaler = Ff().sws_getCachedContext(m_scaler, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), width, height,
                                         AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        WorkerFail("the picture format cannot be converted");
        return false;
    }
    CMovieFrame out;
    out.time = time;
    out.width = width;
    out.height = height;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Pixel buffers returned through m_spare are reused, so steady playback does not allocate
        // per picture.
        if (!m_spare.empty()) {
            out.pixels.swap(m_spare.back());
            m_spare.pop_back();
        }
    }
    out.pixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int pitches[4] = {width * 4, 0, 0, 0};
    // Conversion runs outside the lock, so TakeFrame is not held up by it.
    Ff().sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);

    std::unique_lock<std::mutex> lock(m_lock);
    // Updated under the lock so QueueLimit follows the current picture size.
    m_frameBytes = std::max<size_t>(1, out.pixels.size());
    // Blocks while the frame queue is full; stop ends the wait and the worker.
    m_space.wait(lock, [this] { return m_stop || m_frames.size() < QueueLimit(); });
    if (m_stop) return false;
    m_frames.push_back(std::move(out));
    m_filled.notify_all();
    return true;
}

// Converts one sound frame, then copies it into the ring in pieces, waiting for room whenever the
// ring is full. Each stereo frame is 4 bytes.
bool CFfmpegMovieDecoder::PushAudio(const AVFrame* frame) {
    const int capacity = Ff().swr_get_out_samples(m_resampler, frame->nb_samples);
    // A frame that yields no output capacity is skipped without error.
    if (capacity <= 0) return true;
    m_resampled.resize(static_cast<size_t>(capacity) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_resampled.data())};
    int got = Ff().swr_convert(m_resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                               frame->nb_samples);
    if (got < 0) {
        WorkerFail("the sound cannot be converted");
        return false;
    }
    double start = 0.0;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        start = static_cast<double>(frame->best_effort_timestamp) *
                    av_q2d(m_format->streams[m_audioStream]->time_base) -
                m_startTime;
    size_t done = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    // A negative m_audioStart means no sound has arrived yet; the first sound frame fixes it,
    // never below 0.
    if (m_audioStart < 0) m_audioStart = std::max(0.0, start);
    while (done < static_cast<size_t>(got)) {
        m_space.wait(lock, [this] { return m_stop || m_sampleCount < kAudioQueueFrames; });
        if (m_stop) return false;
        while (done < static_cast<size_t>(got) && m_sampleCount < kAudioQueueFrames) {
            // Writes start after the unread samples, and n stops at the ring's end. A write
            // crossing the end therefore takes two passes, the second starting at index 0.
            size_t at = (m_sampleRead + m_sampleCount) % kAudioQueueFrames;
            size_t n = std::min(
                {static_cast<size_t>(got) - done, kAudioQueueFrames - m_sampleCount, kAudioQueueFrames - at});
            std::memcpy(&m_samples[at * 2], &m_resampled[done * 2], n * 4);
            done += n;
            m_sampleCount += n;
        }
        m_filled.notify_all();
    }
    return true;
}

// Returns TAKE_NEW with `out` filled, TAKE_END once the worker is done and the queue is empty, or
// TAKE_NONE when no picture is due yet. The old pixels of `out` go back to m_spare.
IMovieDecoder::Take CFfmpegMovieDecoder::TakeFrame(double time, bool wait, CMovieFrame& out) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Frames overtaken by a later due one are never shown.
        while (m_frames.size() >= 2 && m_frames[1].time <= time + kTimeSlack) {
            m_spare.push_back(std::move(m_frames.front().pixels));
            m_frames.pop_front();
            m_space.notify_all();
        }
        const bool due = !m_frames.empty() && m_frames.front().time <= time + kTimeSlack;
        // Waiting: only the frame after it tells whether the first due frame is the newest due one.
        // A worker held up by a full sound queue cannot deliver it; then the wait is over too.
        const bool settled = !wait || m_done || m_frames.size() >= 2 || m_sampleCount >= kAudioQueueFrames;
        if (settled && due) {
            if (!out.pixels.empty()) m_spare.push_back(std::move(out.pixels));
            out = std::move(m_frames.front());
            m_frames.pop_front();
            m_space.notify_all();
            return TAKE_NEW;
        }
        if (m_frames.empty() && m_done) return TAKE_END;
        if (settled) return TAKE_NONE;
        // Woken by the worker's next picture or sound, or by its end.
        m_filled.wait(lock);
    }
}

// With `wait`, blocks until `frames` sample frames are queued, the worker is done, or the picture
// queue is full. In that last case the worker is stuck on pictures and no more sound would come.
// Returns the count copied, which may be fewer than asked.
size_t CFfmpegMovieDecoder::ReadAudio(int16_t* out, size_t frames, bool wait) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (wait)
        m_filled.wait(lock,
                      [&] { return m_sampleCount >= frames || m_done || m_frames.size() >= QueueLimit(); });
    size_t done = 0;
    while (done < frames && m_sampleCount > 0) {
        // n stops at the ring's end, so a read crossing it takes two passes.
        size_t n = std::min({frames - done, m_sampleCount, kAudioQueueFrames - m_sampleRead});
        std::memcpy(out + done * 2, &m_samples[m_sampleRead * 2], n * 4);
        done += n;
        m_sampleRead = (m_sampleRead + n) % kAudioQueueFrames;
        m_sampleCount -= n;
    }
    if (done) m_space.notify_all();
    return done;
}

// 0 until the first sound frame arrives.
double CFfmpegMovieDecoder::GetAudioStart() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::max(0.0, m_audioStart);
}

bool CFfmpegMovieDecoder::HasFailed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed;
}

// Once the worker has failed, its reason replaces any reason from Open.
std::string CFfmpegMovieDecoder::GetLastError() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed ? m_error : m_openError;
}

} // namespace velmora
