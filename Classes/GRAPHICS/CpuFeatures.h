// What the processor offers beyond the build's baseline (SSE2 on x86-64), asked once: the drawing
// loops pick their wider forms at run time so one binary runs everywhere.
#pragma once

namespace velmora {

inline bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        __builtin_cpu_init(); // may run before the constructors that would otherwise do it
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace velmora
