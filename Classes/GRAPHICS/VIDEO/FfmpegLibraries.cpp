#include "GRAPHICS/VIDEO/FfmpegLibraries.h"

#include "PLATFORM/Platform.h"

namespace velmora {

const FfmpegApi* LoadFfmpeg(std::string& error) {
    static std::string failure;
    static const FfmpegApi* api = []() -> const FfmpegApi* {
        // The versions the engine was built against; libavformat brings libavcodec and libavutil.
        const std::string names[] = {"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
                                     "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
                                     "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)};
        // Kept for the whole run: decoders of any later movie use them, and closing them at exit
        // would race a decoder's worker shutting down.
        static auto* libraries = new Platform::NativeLibrary[3];
        for (int i = 0; i < 3; ++i)
            if (libraries[i].OpenInstalled(names[i], failure)) return nullptr;
        auto find = [](const char* name) -> void* {
            for (int i = 0; i < 3; ++i)
                if (void* symbol = libraries[i].Find(name)) return symbol;
            return nullptr;
        };
        static FfmpegApi table;
#define VELMORA_FFMPEG_FIND(name)                                                                            \
    table.name = reinterpret_cast<decltype(table.name)>(find(#name));                                        \
    if (!table.name) {                                                                                       \
        failure = "the installed FFmpeg has no " #name;                                                      \
        return nullptr;                                                                                      \
    }
        VELMORA_FFMPEG_FUNCTIONS(VELMORA_FFMPEG_FIND)
#undef VELMORA_FFMPEG_FIND
        return &table;
    }();
    if (!api) error = failure;
    return api;
}

} // namespace velmora
