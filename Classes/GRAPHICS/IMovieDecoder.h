// A movie file decoded in the background: video frames as 32-bit B, G, R, X pixels at a size the
// caller chooses, and sound as 16-bit stereo at the mixer's rate. The back end (GRAPHICS/VIDEO, on
// FFmpeg) decodes on a worker thread that touches nothing of the engine but the file it was given;
// frames and samples cross over through small bounded queues, so a slow decoder never stalls a frame
// and a slow frame never lets the queues grow.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CFile;

struct CMovieInfo {
    int width = 0, height = 0; // of the picture as stored
    double frameRate = 0.0;    // frames per second; 0 when the container does not say
    bool hasAudio = false;
};

// One converted picture, owned by the caller once taken.
struct CMovieFrame {
    double time = 0.0; // seconds from the movie's start (the stream's start time subtracted)
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // width × height × 4 bytes, rows top-down, B, G, R, 255
};

class IMovieDecoder {
public:
    enum Take { TAKE_NONE = 0, TAKE_NEW = 1, TAKE_END = 2 };
    static constexpr int kAudioRate = 44100; // interleaved stereo, signed 16 bit

    virtual ~IMovieDecoder() = default;
    // Takes the file (already open), reads its header and starts the worker. Fails on a file the
    // back end cannot read, one without a video stream or with a picture larger than a surface may
    // be (refused before anything that size is allocated); the reason is in GetLastError.
    [[nodiscard]] virtual bool Open(std::unique_ptr<CFile> file) = 0;
    virtual const CMovieInfo& GetInfo() const = 0;
    // Lets the picture queue hold up to `bytes` of frames instead of a few (call before Open).
    // Fixed-clock runs wait for every frame in turn, and a file whose sound lies far behind its
    // pictures would otherwise hold the worker up before the sound that is waited for.
    virtual void SetQueueBytes(size_t bytes) = 0;
    // The size the next converted frames take (the worker scales to it); 0 × 0 keeps the stored size.
    virtual void SetOutputSize(int width, int height) = 0;
    // The newest frame due at `time` (seconds); frames before it are dropped unseen. With `wait` the
    // call blocks until the worker has decoded past `time` (fixed-clock runs, where every frame must
    // be the same on every machine); without, it takes what is there. TAKE_END once the movie has
    // no frame left (ended or failed).
    virtual Take TakeFrame(double time, bool wait, CMovieFrame& out) = 0;
    // Up to `frames` sample frames of sound into `out`; with `wait`, blocks until that many are
    // decoded or the sound ends. The count given.
    virtual size_t ReadAudio(int16_t* out, size_t frames, bool wait) = 0;
    // Seconds into the movie at which its sound starts.
    virtual double GetAudioStart() const = 0;
    // Whether the worker stopped on an error rather than at the end; the reason in GetLastError.
    virtual bool HasFailed() const = 0;
    virtual std::string GetLastError() const = 0;
};

// The decoder of this platform (FFmpeg); never null.
std::unique_ptr<IMovieDecoder> CreateMovieDecoder();

} // namespace velmora
