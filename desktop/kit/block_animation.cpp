/*
 * Turns elapsed clock time into progress: start() notes the time and arms the timer, and step()
 * reports the fraction reached until the duration is used up.
 */
#include "desktop/kit/block_animation.h"

#include "platform/foundation/clock.h"

#include <algorithm>

namespace {
constexpr std::chrono::milliseconds kStep{16};
double nowSeconds() { return platform::Clock::current().now().referenceSeconds(); }
}  // namespace

TVKBlockAnimation::TVKBlockAnimation(std::function<void(float)> animationBlock, double duration, Curve curve)
    : m_block(std::move(animationBlock)), m_duration(duration), m_curve(curve) {}

float TVKBlockAnimation::easeInOut(float p, float c) {
    const float q = 2 * p;
    // Two cubic halves meeting at c / 2: for c = 1, p = 0.25 gives 0.0625 and p = 0.75 gives
    // 0.9375.
    if (q < 1) return c / 2 * q * q * q;
    const float r = q - 2;
    return c / 2 * (r * r * r + 2);
}

void TVKBlockAnimation::start() {
    m_startSeconds = nowSeconds();
    m_timer.start(kStep, true, [this] { step(); });
}

void TVKBlockAnimation::step() {
    // A duration of zero or less ends on the first step, without dividing.
    const double t = m_duration > 0 ? (nowSeconds() - m_startSeconds) / m_duration : 1.0;
    if (t >= 1) {
        m_timer.cancel();
        // The callbacks may delete this animation: nothing of it is touched after them.
        const auto block = m_block;
        const auto didEnd = m_didEnd;
        if (block) block(1.0f);
        if (didEnd) didEnd();
        return;
    }
    // Guards against a clock that was set back.
    const float p = float(std::max(0.0, t));
    if (m_block) m_block(m_curve == Curve::EaseInOut ? easeInOut(p, 1.0f) : p);
}
