// Robert Penner's easing equations and the tween clock.
#include "GRAPHICS/TTween.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace velmora {

namespace {

const double kPi = 3.1415927;

// Indexed by ease type: entry i is the name of type i, up to EASE_INOUT_BOUNCE. Entry 0 is never
// matched, since the lookup starts at 1.
const char* const kEaseNames[] = {
    "",
    "easein_quad",
    "easeout_quad",
    "easeinout_quad",
    "easein_cubic",
    "easeout_cubic",
    "easeinout_cubic",
    "easein_quart",
    "easeout_quart",
    "easeinout_quart",
    "easein_quint",
    "easeout_quint",
    "easeinout_quint",
    "easein_expo",
    "easeout_expo",
    "easeinout_expo",
    "easein_circ",
    "easeout_circ",
    "easeinout_circ",
    "easein_sine",
    "easeout_sine",
    "easeinout_sine",
    "easein_back",
    "easeout_back",
    "easeinout_back",
    "easein_elastic",
    "easeout_elastic",
    "easeinout_elastic",
    "easein_bounce",
    "easeout_bounce",
    "easeinout_bounce",
};

// Four parabolas of the normalised time T, each peaking at a higher bounce. T = 1 falls into the
// last one: T − 2.625/2.75 ≈ 0.04545, 7.5625 · 0.04545² = 0.015625, plus 0.984375 gives exactly 1,
// so the curve ends at b + c. T = 0 gives b.
double BounceOut(double t, double b, double c, double d) {
    double T = t / d;
    if (T < 1 / 2.75) return c * (7.5625 * T * T) + b;
    if (T < 2 / 2.75) {
        T -= 1.5 / 2.75;
        return c * (7.5625 * T * T + 0.75) + b;
    }
    if (T < 2.5 / 2.75) {
        T -= 2.25 / 2.75;
        return c * (7.5625 * T * T + 0.9375) + b;
    }
    T -= 2.625 / 2.75;
    return c * (7.5625 * T * T + 0.984375) + b;
}

// The out-bounce mirrored in time and value. At t = 0 the out curve is at c, so the result is c −
// c + b = b. At t = d it is 0, giving b + c.
double BounceIn(double t, double b, double c, double d) {
    return c - BounceOut(d - t, 0, c, d) + b;
}

// `a` is the amplitude and `p` the period; zero selects the defaults. An amplitude below |c| is
// raised to c, with the phase shift k = p/4. A larger one shifts the phase by asin(c/a) so the
// curve still meets its ends. The start and end times return b and b + c exactly, before any sine
// is evaluated.
double Elastic(int type, double t, double b, double c, double d, double a, double p) {
    const bool inOut = type == EASE_INOUT_ELASTIC;
    if (p == 0) p = d * (inOut ? 0.45 : 0.3);
    double k;
    if (a == 0 || a < std::fabs(c)) {
        a = c;
        k = p / 4;
    } else {
        k = p / (2 * kPi) * std::asin(c / a);
    }
    if (t == 0) return b;
    const double T = t / d;
    if (type == EASE_IN_ELASTIC) {
        if (T == 1) return b + c;
        const double v = T - 1;
        return b - a * std::pow(2, 10 * v) * std::sin((v * d - k) * 2 * kPi / p);
    }
    if (type == EASE_OUT_ELASTIC) {
        if (T == 1) return b + c;
        return b + c + a * std::pow(2, -10 * T) * std::sin((T * d - k) * 2 * kPi / p);
    }
    // u runs from 0 to 2 over the duration. The first half eases in toward the midpoint and the
    // second half eases out from it.
    const double u = t / (d / 2);
    if (u == 2) return b + c;
    const double v = u - 1;
    if (u < 1) return b - 0.5 * a * std::pow(2, 10 * v) * std::sin((v * d - k) * 2 * kPi / p);
    return b + c + 0.5 * a * std::pow(2, -10 * v) * std::sin((v * d - k) * 2 * kPi / p);
}

} // namespace

// An empty or unknown name falls back to linear, so a misspelt ease never fails; it only stops
// easing.
int EaseTypeFromName(const std::string& name) {
    if (name.empty()) return EASE_LINEAR;
    for (int i = 1; i <= EASE_INOUT_BOUNCE; ++i)
        if (name == kEaseNames[i]) return i;
    return EASE_LINEAR;
}

// A zero or negative duration jumps straight to the end value, so there is no division by zero. T
// is the fraction of the duration and u the time in half durations (0..2) that the in-out eases
// use. For example, EASE_INOUT_QUAD at t = d/2 has u = 1, takes the second branch with u = 0, and
// yields b + c/2.
double Ease(int type, double t, double b, double c, double d, double s, double p) {
    if (d <= 0) return b + c;
    const double T = t / d;
    double u = t / (d / 2);
    switch (type) {
    case EASE_IN_QUAD:
        return b + c * T * T;
    case EASE_OUT_QUAD:
        return b - c * T * (T - 2);
    case EASE_INOUT_QUAD:
        if (u < 1) return b + c / 2 * u * u;
        u -= 1;
        return b - c / 2 * (u * (u - 2) - 1);
    case EASE_IN_CUBIC:
        return b + c * T * T * T;
    case EASE_OUT_CUBIC: {
        double v = T - 1;
        return b + c * (v * v * v + 1);
    }
    case EASE_INOUT_CUBIC:
        if (u < 1) return b + c / 2 * u * u * u;
        u -= 2;
        return b + c / 2 * (u * u * u + 2);
    case EASE_IN_QUART:
        return b + c * T * T * T * T;
    case EASE_OUT_QUART: {
        double v = T - 1;
        return b - c * (v * v * v * v - 1);
    }
    case EASE_INOUT_QUART:
        if (u < 1) return b + c / 2 * u * u * u * u;
        u -= 2;
        return b - c / 2 * (u * u * u * u - 2);
    case EASE_IN_QUINT:
        return b + c * T * T * T * T * T;
    case EASE_OUT_QUINT: {
        double v = T - 1;
        return b + c * (v * v * v * v * v + 1);
    }
    case EASE_INOUT_QUINT:
        if (u < 1) return b + c / 2 * u * u * u * u * u;
        u -= 2;
        return b + c / 2 * (u * u * u * u * u + 2);
    case EASE_IN_EXPO:
        return t == 0 ? b : b + c * std::pow(2, 10 * (T - 1));
    case EASE_OUT_EXPO:
        return t == d ? b + c : b + c * (1 - std::pow(2, -10 * T));
    case EASE_INOUT_EXPO:
        if (t == 0) return b;
        if (t == d) return b + c;
        if (u < 1) return b + c / 2 * std::pow(2, 10 * (u - 1));
        return b + c / 2 * (2 - std::pow(2, -10 * (u - 1)));
    case EASE_IN_CIRC:
        return b - c * (std::sqrt(1 - T * T) - 1);
    case EASE_OUT_CIRC: {
        double v = T - 1;
        return b + c * std::sqrt(1 - v * v);
    }
    case EASE_INOUT_CIRC:
        if (u < 1) return b - c / 2 * (std::sqrt(1 - u * u) - 1);
        u -= 2;
        return b + c / 2 * (std::sqrt(1 - u * u) + 1);
    case EASE_IN_SINE:
        return b + c - c * std::cos(T * kPi / 2);
    case EASE_OUT_SINE:
        return b + c * std::sin(T * kPi / 2);
    case EASE_INOUT_SINE:
        return b - c / 2 * (std::cos(kPi * T) - 1);
    // For the back eases, s is the overshoot; 0 selects 1.70158. The in-out form scales it by
    // 1.525 because each half covers only half the change.
    case EASE_IN_BACK: {
        if (s == 0) s = 1.70158;
        return b + c * T * T * ((s + 1) * T - s);
    }
    case EASE_OUT_BACK: {
        if (s == 0) s = 1.70158;
        double v = T - 1;
        return b + c * (v * v * ((s + 1) * v + s) + 1);
    }
    case EASE_INOUT_BACK: {
        if (s == 0) s = 1.70158;
        s *= 1.525;
        if (u < 1) return b + c / 2 * (u * u * ((s + 1) * u - s));
        u -= 2;
        return b + c / 2 * (u * u * ((s + 1) * u + s) + 2);
    }
    case EASE_IN_ELASTIC:
    case EASE_OUT_ELASTIC:
    case EASE_INOUT_ELASTIC:
        // The elastic eases take s as their amplitude.
        return Elastic(type, t, b, c, d, s, p);
    case EASE_IN_BOUNCE:
        return BounceIn(t, b, c, d);
    case EASE_OUT_BOUNCE:
        return BounceOut(t, b, c, d);
    case EASE_INOUT_BOUNCE:
        // Each half runs a full bounce at twice the speed and half the height. The second half is
        // lifted by c/2 so the two halves meet.
        if (t < d / 2) return BounceIn(t * 2, 0, c, d) * 0.5 + b;
        return BounceOut(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
    default:
        return b + t * c / d;
    }
}

// The tween keeps from/to as doubles; only Set converts them to T.
template <typename T>
TTween<T>::TTween(Setter setter, double from, double to, uint32_t duration, uint32_t delay)
    : m_from(from), m_to(to), m_duration(duration), m_delay(delay), m_setter(std::move(setter)) {}

template <typename T> void TTween<T>::Set(double value) {
    // Eases that overshoot (back, elastic) can pass the ends of T from values near them: held there,
    // since converting a value past them is undefined.
    if constexpr (std::is_integral_v<T>)
        value = std::clamp(value, static_cast<double>(std::numeric_limits<T>::lowest()),
                           static_cast<double>(std::numeric_limits<T>::max()));
    // With no setter the value is computed and dropped; the clock still runs.
    if (m_setter) m_setter(static_cast<T>(value));
}

// The first call fixes the schedule: start = now + delay, end = start + duration. Returns true
// once the tween has stopped, and on every later call.
template <typename T> bool TTween<T>::Update(uint32_t now) {
    if (m_stopped) return true;
    if (!m_started) {
        m_started = true;
        m_start = now + m_delay;
        m_end = m_start + m_duration;
    }
    // Signed differences keep the comparisons right across a wrap of the millisecond clock.
    double value;
    if (static_cast<int32_t>(now - m_end) >= 0)
        value = m_to;
    else if (static_cast<int32_t>(now - m_start) <= 0)
        value = m_from;
    else
        value = Ease(m_ease, static_cast<double>(now - m_start), m_from, m_to - m_from, m_duration, m_shape,
                     m_period);
    Set(value);
    // The end time sets m_to itself, so the comparison is exact there.
    if (value != m_to) return false;

    // The next pass starts at the scheduled end, not at `now`, so a late frame does not shift the
    // cycle. With end 1000, length 500 and an update at 1030, the next pass runs 1000..1500.
    // Repeats are used up before any yoyo; −1 means forever.
    const uint32_t length = m_end - m_start;
    if (m_repeat != 0) {
        m_start = m_end;
        m_end += length;
        if (m_repeat != -1) --m_repeat;
        return false;
    }
    // Swapping the ends makes the next pass run backwards over the same length.
    if (m_yoyo != 0) {
        std::swap(m_from, m_to);
        m_start = m_end;
        m_end += length;
        m_reversed = !m_reversed;
        if (m_yoyo != -1) --m_yoyo;
        return false;
    }
    // The tween is marked stopped before the completion runs, so a call back into Update from the
    // completion returns true at once.
    m_stopped = true;
    if (m_completion) {
        Completion completion = m_completion; // the completion may destroy this tween's owner
        completion();
    }
    return true;
}

template <typename T> void TTween<T>::Finish() {
    if (m_stopped) return;
    // With an odd positive number of yoyo passes left, the tween would have ended on its current
    // start value, so that is the value set. With −1 or an even count, it is the current end
    // value.
    Set(m_yoyo > 0 && (m_yoyo % 2) == 1 ? m_from : m_to);
    m_stopped = true;
    if (m_completion) {
        Completion completion = m_completion;
        completion();
    }
}

// The member definitions live in this file, so TTween works only for the types instantiated here:
// int alone.
template class TTween<int>;

} // namespace velmora
