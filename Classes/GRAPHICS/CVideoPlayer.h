// The full-window movie of the `video` tag: one movie at a time, decoded in the background
// (IMovieDecoder), shown over the whole window in place of the layer tree, its sound played as one
// more voice of the mixer. It is the interpreter's IVideoHost: the video wait asks it whether the
// movie still plays and which skip mode it has.
//
// Timing: the picture follows the sound that has been heard (the audio clock) while there is
// sound, and the engine's frame clock otherwise. In fixed-clock runs (-headless) it follows the
// frame clock alone and every wait for the decoder blocks, so each engine frame shows the same
// picture and writes the same sound on every machine.
//
// Convention: functions returning bool return true on failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GRAPHICS/IMovieDecoder.h"
#include "SCRIPT/EngineHosts.h"

namespace velmora {

class CFileFactory;
class IGraphicRenderer;
class ISurface;
class ISurfaceFactory;

// Where a movie's sound goes (a voice of the mixer; SOUND sits beside GRAPHICS, so the engine client
// connects the two). 44.1 kHz interleaved stereo, signed 16 bit.
class IMovieAudioOut {
public:
    virtual ~IMovieAudioOut() = default;
    // Starts an empty voice; true when no sound can play (the movie then keeps time by the frame clock).
    [[nodiscard]] virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Sample frames that Write can take now.
    virtual size_t GetFreeFrames() = 0;
    virtual void Write(const int16_t* samples, size_t frames) = 0;
    // Sample frames played since Start.
    virtual uint64_t GetPlayedFrames() = 0;
};

class CVideoPlayer : public IVideoHost {
public:
    using Logger = std::function<void(const std::string& message)>;

    // `files` must outlive the player.
    explicit CVideoPlayer(CFileFactory& files);
    ~CVideoPlayer() override;
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // Pictures go into surfaces of `surfaces`; with `scaleOnCpu` (the software renderer) the decoder
    // scales them to their size on screen, otherwise the renderer scales the stored size.
    void SetSurfaceFactory(std::shared_ptr<ISurfaceFactory> surfaces, bool scaleOnCpu);
    void SetFixedClock(bool fixed) { m_fixedClock = fixed; }
    // Not owned; null plays movies silently.
    void SetAudioOut(IMovieAudioOut* out) { m_audioOut = out; }

    // Stops any movie and starts `file` at `now` (engine milliseconds). True when it cannot start:
    // `missing` tells a name that finds no file from a file that is not a movie, `error` says why.
    [[nodiscard]] bool Play(const std::string& file, int skipMode, uint32_t now, std::string& error, bool& missing);
    // `failure` hears once, at the next Update, why a movie that started ended early.
    void SetFailureLogger(Logger failure) { m_failureLogger = std::move(failure); }
    void Stop();
    // Once a frame before the engine step: takes the picture due, feeds the sound, ends the movie
    // after its last picture has had its time, or at once when decoding failed.
    void Update(uint32_t now);
    // Whether a picture came that has not been drawn.
    bool HasNewFrame() const { return m_newFrame; }
    // Draws the picture into the current render target of `width` × `height`, as large as fits with
    // its proportions kept, centred (what lies around it is the cleared target). `onScreen`: this is
    // the window, whose size the decoder scales to on the software renderer.
    void Draw(IGraphicRenderer& renderer, int width, int height, bool onScreen);

    // ---- IVideoHost ------------------------------------------------------------------------------
    bool IsVideoPlaying() override { return m_decoder != nullptr; }
    int GetVideoSkipMode() override { return m_skipMode; }
    void StopVideo() override { Stop(); }

    // Seconds into the movie of the picture shown; -1 before the first.
    double GetShownTime() const { return m_shownTime; }

private:
    double ClockSeconds(uint32_t now);
    void FeedAudio();
    void ShowFrame();

    CFileFactory& m_files;
    std::shared_ptr<ISurfaceFactory> m_surfaces;
    bool m_scaleOnCpu = false;
    bool m_fixedClock = false;
    IMovieAudioOut* m_audioOut = nullptr;
    Logger m_failureLogger;

    std::unique_ptr<IMovieDecoder> m_decoder;
    int m_skipMode = 1;
    uint32_t m_start = 0;
    double m_clockOffset = 0.0; // audio clock minus frame clock, kept when the sound runs out
    bool m_audioLive = false;   // the movie's sound is playing on m_audioOut
    uint64_t m_audioWritten = 0;
    std::vector<int16_t> m_audioBuffer;
    CMovieFrame m_frame;
    double m_shownTime = -1.0;
    bool m_newFrame = false;
    std::shared_ptr<ISurface> m_surface;
};

} // namespace velmora
