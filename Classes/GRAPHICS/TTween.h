// A tween of one numeric property along one of 31 easing curves, with delay, repeats, yoyo
// (back-and-forth) cycles and a completion action. Instantiated for int (TTween.cpp).
#pragma once

#include <functional>
#include <string>

#include "GRAPHICS/ITween.h"

namespace velmora {

// Easing types; any type outside 1-30 moves linearly like EASE_LINEAR.
enum EaseType : int {
    EASE_LINEAR = 0,
    EASE_IN_QUAD,
    EASE_OUT_QUAD,
    EASE_INOUT_QUAD,
    EASE_IN_CUBIC,
    EASE_OUT_CUBIC,
    EASE_INOUT_CUBIC,
    EASE_IN_QUART,
    EASE_OUT_QUART,
    EASE_INOUT_QUART,
    EASE_IN_QUINT,
    EASE_OUT_QUINT,
    EASE_INOUT_QUINT,
    EASE_IN_EXPO,
    EASE_OUT_EXPO,
    EASE_INOUT_EXPO,
    EASE_IN_CIRC,
    EASE_OUT_CIRC,
    EASE_INOUT_CIRC,
    EASE_IN_SINE,
    EASE_OUT_SINE,
    EASE_INOUT_SINE,
    EASE_IN_BACK,
    EASE_OUT_BACK,
    EASE_INOUT_BACK,
    EASE_IN_ELASTIC,
    EASE_OUT_ELASTIC,
    EASE_INOUT_ELASTIC,
    EASE_IN_BOUNCE,
    EASE_OUT_BOUNCE,
    EASE_INOUT_BOUNCE,
};

// The script name of a curve ("easein_quad" ...) to its type; unknown or empty names give 0.
int EaseTypeFromName(const std::string& name);
// The eased value at time t of d, from b by the change c. `s` is the overshoot of the back curves
// and the amplitude of the elastic ones, `p` the elastic period; 0 means their defaults.
double Ease(int type, double t, double b, double c, double d, double s = 0.0, double p = 0.0);

template <typename T> class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;
    using Completion = std::function<void()>;

    // `duration` and `delay` in milliseconds; the clock starts at the first Update.
    TTween(Setter setter, double from, double to, uint32_t duration, uint32_t delay);

    void SetEase(int type) { m_ease = type; }
    // -1 = endless.
    void SetRepeat(int count) { m_repeat = count; }
    void SetYoyo(int count) { m_yoyo = count; }
    void SetCompletion(Completion completion) { m_completion = std::move(completion); }

    bool Update(uint32_t now) override;
    void Stop() override { m_stopped = true; }
    void Finish() override;
    bool IsStopped() const { return m_stopped; }
    // Whether a yoyo swing runs back toward the start value now.
    bool IsReversed() const { return m_reversed; }

private:
    void Set(double value);

    double m_shape = 0.0;
    double m_period = 0.0;
    double m_from, m_to;
    uint32_t m_duration, m_delay;
    uint32_t m_start = 0, m_end = 0;
    bool m_started = false;
    int m_repeat = 0;
    int m_yoyo = 0;
    bool m_reversed = false;
    Setter m_setter;
    int m_ease = EASE_LINEAR;
    bool m_stopped = false;
    Completion m_completion;
};

extern template class TTween<int>;

} // namespace velmora
