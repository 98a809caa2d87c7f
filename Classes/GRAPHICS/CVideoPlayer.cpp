#include "GRAPHICS/CVideoPlayer.h"

#include <algorithm>
#include <cmath>

#include "FILE/CFile.h"
#include "GRAPHICS/IGraphicRenderer.h"
#include "GRAPHICS/ISurfaceFactory.h"

namespace velmora {

namespace {

constexpr double kRate = IMovieDecoder::kAudioRate;
// Sound written ahead of what is heard: enough to ride out a late frame, short enough that the
// picture, which follows what is heard, stays close to what is written.
constexpr uint64_t kAudioAhead = IMovieDecoder::kAudioRate / 5;
// Fixed-clock runs write exactly this much ahead, so a dump is the same whatever the decoder's pace.
constexpr uint64_t kFixedAudioAhead = 4 * IMovieDecoder::kAudioRate / 60;
// Fixed-clock runs let the picture queue hold this much, so sound that a file stores far behind its
// pictures is still reached without giving up the wait.
constexpr size_t kFixedQueueBytes = size_t(64) << 20;

} // namespace

CVideoPlayer::CVideoPlayer(CFileFactory& files) : m_files(files) {}

CVideoPlayer::~CVideoPlayer() { Stop(); }

void CVideoPlayer::SetSurfaceFactory(std::shared_ptr<ISurfaceFactory> surfaces, bool scaleOnCpu) {
    m_surfaces = std::move(surfaces);
    m_scaleOnCpu = scaleOnCpu;
}

bool CVideoPlayer::Play(const std::string& file, int skipMode, uint32_t now, std::string& error, bool& missing) {
    Stop();
    m_skipMode = skipMode;
    missing = false;
    std::unique_ptr<CFile> input = m_files.Create();
    if (!input || input->Open(file)) {
        missing = true;
        error = "no such file";
        return true;
    }
    std::unique_ptr<IMovieDecoder> decoder = CreateMovieDecoder();
    if (m_fixedClock) decoder->SetQueueBytes(kFixedQueueBytes);
    if (decoder->Open(std::move(input))) {
        error = decoder->GetLastError();
        return true;
    }
    m_decoder = std::move(decoder);
    m_start = now;
    m_clockOffset = 0.0;
    m_audioWritten = 0;
    m_audioLive = m_decoder->GetInfo().hasAudio && m_audioOut && !m_audioOut->Start();
    // The first picture shows in the frame of the tag.
    Update(now);
    return false;
}

void CVideoPlayer::Stop() {
    if (!m_decoder) return;
    if (m_audioLive) m_audioOut->Stop();
    m_audioLive = false;
    m_decoder.reset(); // joins the worker
    m_frame = CMovieFrame();
    m_shownTime = -1.0;
    m_newFrame = false;
    m_surface.reset();
}

double CVideoPlayer::ClockSeconds(uint32_t now) {
    const double frameClock = static_cast<double>(now - m_start) / 1000.0;
    if (m_fixedClock || !m_audioLive) return frameClock + m_clockOffset;
    const uint64_t played = m_audioOut->GetPlayedFrames();
    // Once the sound has run dry (it may end before the pictures), the frame clock carries on from
    // where the sound left it.
    if (played == 0 || played >= m_audioWritten) return frameClock + m_clockOffset;
    const double audioClock = m_decoder->GetAudioStart() + static_cast<double>(played) / kRate;
    m_clockOffset = audioClock - frameClock;
    return audioClock;
}

void CVideoPlayer::FeedAudio() {
    if (!m_decoder->GetInfo().hasAudio) return;
    size_t want;
    if (m_audioLive) {
        const uint64_t played = m_audioOut->GetPlayedFrames();
        const uint64_t ahead = m_fixedClock ? kFixedAudioAhead : kAudioAhead;
        const uint64_t queued = m_audioWritten > played ? m_audioWritten - played : 0;
        want = queued < ahead ? static_cast<size_t>(ahead - queued) : 0;
        want = std::min(want, m_audioOut->GetFreeFrames());
    } else {
        // Nobody listens: the sound is drained so that the decoder never waits for room.
        want = IMovieDecoder::kAudioRate;
    }
    if (want == 0) return;
    m_audioBuffer.resize(want * 2);
    const size_t got = m_decoder->ReadAudio(m_audioBuffer.data(), want, m_fixedClock && m_audioLive);
    if (!m_audioLive || got == 0) return;
    m_audioOut->Write(m_audioBuffer.data(), got);
    m_audioWritten += got;
}

void CVideoPlayer::ShowFrame() {
    if (!m_surfaces) return;
    if (!m_surface) m_surface = m_surfaces->Create();
    if (!m_surface) return;
    if (m_surface->GetWidth() != m_frame.width || m_surface->GetHeight() != m_frame.height ||
        m_surface->GetPixelBits() != ISurface::PIXEL_BITS_24) {
        if (m_surface->Init(m_frame.width, m_frame.height, ISurface::PIXEL_BITS_24, 0)) return;
    }
    m_surface->Lock();
    const size_t row = static_cast<size_t>(m_frame.width) * 4;
    for (int y = 0; y < m_frame.height; ++y) {
        uint8_t* line = m_surface->GetLine(y);
        if (!line) break;
        std::copy_n(m_frame.pixels.data() + row * static_cast<size_t>(y), row, line);
    }
    m_surface->Unlock();
    m_newFrame = true;
}

void CVideoPlayer::Update(uint32_t now) {
    if (!m_decoder) return;
    if (m_decoder->HasFailed()) {
        const std::string why = m_decoder->GetLastError();
        Stop();
        if (m_failureLogger) m_failureLogger(why);
        return;
    }
    const double time = ClockSeconds(now);
    switch (m_decoder->TakeFrame(time, m_fixedClock, m_frame)) {
    case IMovieDecoder::TAKE_NEW:
        m_shownTime = m_frame.time;
        ShowFrame();
        break;
    case IMovieDecoder::TAKE_END: {
        // The last picture keeps the screen for one frame's time.
        const double rate = m_decoder->GetInfo().frameRate;
        if (time + 0.001 >= m_shownTime + (rate > 0 ? 1.0 / rate : 0.0)) {
            Stop();
            return;
        }
        break;
    }
    case IMovieDecoder::TAKE_NONE:
        break;
    }
    FeedAudio();
}

void CVideoPlayer::Draw(IGraphicRenderer& renderer, int width, int height, bool onScreen) {
    if (!m_decoder || width <= 0 || height <= 0) return;
    const CMovieInfo& info = m_decoder->GetInfo();
    const double scale = std::min(static_cast<double>(width) / info.width, static_cast<double>(height) / info.height);
    const int shownWidth = std::max(1, static_cast<int>(std::lround(info.width * scale)));
    const int shownHeight = std::max(1, static_cast<int>(std::lround(info.height * scale)));
    if (onScreen && m_scaleOnCpu) m_decoder->SetOutputSize(shownWidth, shownHeight);
    m_newFrame = m_newFrame && !onScreen;
    if (!m_surface || m_surface->GetWidth() <= 0 || m_surface->GetHeight() <= 0) return;
    CDrawCommand command;
    command.surface = m_surface.get();
    command.matrix = CDrawMatrix::Concat(
        CDrawMatrix::Scaling(static_cast<double>(shownWidth) / m_surface->GetWidth(),
                             static_cast<double>(shownHeight) / m_surface->GetHeight()),
        CDrawMatrix::Translation((width - shownWidth) / 2, (height - shownHeight) / 2));
    renderer.DrawSurface(command);
}

} // namespace velmora
