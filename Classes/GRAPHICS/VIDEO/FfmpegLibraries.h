// FFmpeg's libraries are opened when the first movie plays, not when the engine starts: with
// everything they pull in they are over a hundred shared objects, which would cost every start
// tens of milliseconds and megabytes for games that may never play a movie.
//
// Only the movie decoder includes this; it calls FFmpeg through the table, never directly (the
// engine does not link FFmpeg, so a direct call would not link).
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace velmora {

#define VELMORA_FFMPEG_FUNCTIONS(X)                                                                          \
    X(av_channel_layout_copy)                                                                                \
    X(av_channel_layout_default) X(av_channel_layout_uninit) X(av_find_best_stream) X(av_frame_alloc)        \
        X(av_frame_free) X(av_frame_unref) X(av_free) X(av_freep) X(av_guess_frame_rate) X(av_log_set_level) \
            X(av_malloc) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_read_frame)            \
                X(av_strerror) X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_free_context)     \
                    X(avcodec_get_name) X(avcodec_open2) X(avcodec_parameters_to_context)                    \
                        X(avcodec_receive_frame) X(avcodec_send_packet) X(avformat_alloc_context)            \
                            X(avformat_close_input) X(avformat_find_stream_info) X(avformat_open_input)      \
                                X(avio_alloc_context) X(avio_context_free) X(swr_alloc_set_opts2)            \
                                    X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)            \
                                        X(sws_freeContext) X(sws_getCachedContext) X(sws_scale)

struct FfmpegApi {
#define VELMORA_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_POINTER)
#undef VELMORA_FFMPEG_POINTER
};

// Opens the libraries once per process and finds every function; null when a library or a
// function is missing, with the reason in `error`.
const FfmpegApi* LoadFfmpeg(std::string& error);

} // namespace velmora
