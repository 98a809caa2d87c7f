// The movie decoder on FFmpeg: libavformat reads the file through a custom I/O context over the
// engine's file object (so movies inside pack archives play like loose ones), libavcodec decodes,
// libswscale converts and scales pictures, libswresample turns any sound into 44.1 kHz stereo.
//
// Implements: one video and one audio stream (the "best" ones), a worker thread that demuxes,
// decodes and converts into two bounded queues, frame dropping by presentation time, a blocking
// mode for fixed-clock runs, errors kept as text. Leaves out: seeking, subtitles, more streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GRAPHICS/IMovieDecoder.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace velmora {

class CFfmpegMovieDecoder : public IMovieDecoder {
public:
    CFfmpegMovieDecoder() = default;
    // Stops the worker (it gives up any wait and any blocked read) and frees everything.
    ~CFfmpegMovieDecoder() override;
    CFfmpegMovieDecoder(const CFfmpegMovieDecoder&) = delete;
    CFfmpegMovieDecoder& operator=(const CFfmpegMovieDecoder&) = delete;

    [[nodiscard]] bool Open(std::unique_ptr<CFile> file) override;
    const CMovieInfo& GetInfo() const override { return m_info; }
    void SetQueueBytes(size_t bytes) override { m_queueBytes = bytes; }
    void SetOutputSize(int width, int height) override;
    Take TakeFrame(double time, bool wait, CMovieFrame& out) override;
    size_t ReadAudio(int16_t* out, size_t frames, bool wait) override;
    double GetAudioStart() const override;
    bool HasFailed() const override;
    std::string GetLastError() const override;

    // Pictures and sound the worker may hold ready: a few frames, a few seconds.
    static constexpr size_t kVideoQueueFrames = 3;
    static constexpr size_t kAudioQueueFrames = 4 * kAudioRate;

private:
    // The I/O callbacks over m_file.
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t SeekPacket(void* opaque, int64_t offset, int whence);
    static int Interrupt(void* opaque);

    bool Fail(const std::string& why);
    [[nodiscard]] bool OpenCodec(int stream, AVCodecContext*& context);
    [[nodiscard]] bool OpenResampler();
    void Run();
    // Sends one packet (null: flush) to a decoder and handles every frame it gives back; false
    // when the worker must stop (asked to, or a fatal error).
    bool Decode(AVCodecContext* context, const AVPacket* packet, bool video);
    bool PushVideo(const AVFrame* frame);
    bool PushAudio(const AVFrame* frame);
    void WorkerFail(const std::string& why);
    // How many pictures the queue may hold now; call with m_lock held.
    size_t QueueLimit() const;

    std::unique_ptr<CFile> m_file;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_videoStream = -1, m_audioStream = -1;
    double m_startTime = 0.0; // seconds, subtracted from every timestamp
    double m_lastVideoTime = -1.0;
    int m_invalidInARow = 0;
    std::vector<int16_t> m_resampled; // the worker's conversion buffer
    CMovieInfo m_info;
    std::string m_openError;

    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_outWidth{0}, m_outHeight{0};
    size_t m_queueBytes = 0;

    // Everything below is shared with the worker, under m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_filled; // the worker added something or finished
    std::condition_variable m_space;  // the main thread took something
    std::deque<CMovieFrame> m_frames;
    size_t m_frameBytes = 1; // of the last picture queued
    std::vector<std::vector<uint8_t>> m_spare; // picture buffers handed back, reused by the worker
    std::vector<int16_t> m_samples;            // ring of kAudioQueueFrames stereo frames
    size_t m_sampleRead = 0, m_sampleCount = 0; // in stereo frames
    double m_audioStart = -1.0;
    bool m_done = false;
    bool m_failed = false;
    std::string m_error;
};

} // namespace velmora
