#pragma once
// A short animation that hands its progress (0 to 1) to a callback, stepped by a
// main-thread timer and timed by the current clock (so tests can drive it). The last
// step is exactly 1; then the end callback runs. Main thread only.

#include "platform/foundation/timer.h"

#include <functional>

class TVKBlockAnimation {
public:
    enum class Curve { Linear, EaseInOut };
    static constexpr double kDefaultDuration = 0.25;

    explicit TVKBlockAnimation(std::function<void(float)> animationBlock, double duration = kDefaultDuration,
                               Curve curve = Curve::EaseInOut);
    TVKBlockAnimation(const TVKBlockAnimation&) = delete;
    TVKBlockAnimation& operator=(const TVKBlockAnimation&) = delete;

    void setDidEnd(std::function<void()> didEnd) { m_didEnd = std::move(didEnd); }
    void start();
    // Stops without a last step and without the end callback.
    void stop() { m_timer.cancel(); }
    bool isAnimating() const { return m_timer.isActive(); }
    double duration() const { return m_duration; }

    // The cubic ease-in-out of a change c at progress p, in single precision.
    static float easeInOut(float p, float c);

private:
    void step();

    std::function<void(float)> m_block;
    std::function<void()> m_didEnd;
    double m_duration;
    Curve m_curve;
    double m_startSeconds = 0;
    platform::Timer m_timer;
};
