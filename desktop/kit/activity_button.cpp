/*
 * Drives and paints the two progress controls. A progress value goes through the animator, which
 * hands it to the activity handler at once or in timed steps; the handler keeps the value and
 * paints the bar. The button paints its own bezel and title while no progress is shown and gives
 * its whole face to the handler otherwise, whereas the indicator leaves all its painting to the
 * handler.
 */
#include "desktop/kit/activity_button.h"

#include "platform/foundation/clock.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr std::chrono::milliseconds kAnimationStep{16};

double nowSeconds() { return platform::Clock::current().now().referenceSeconds(); }
}  // namespace

void TVKProgressAnimator::setProgress(double progress, bool animate) {
    // Cancelling first keeps a running animation from overwriting the new value. A new one then
    // starts from the value shown at that moment, so the bar does not jump.
    m_timer.cancel();
    // NaN compares false with everything and would slip past the test below, so it becomes 0 here.
    const double target = std::isnan(progress) ? 0.0 : progress;
    if (!animate || target < m_handler.progress()) {
        m_handler.setProgress(target);
        return;
    }
    m_from = m_handler.progress();
    m_to = target;
    m_startSeconds = nowSeconds();
    m_timer.start(kAnimationStep, true, [this] { step(); });
}

// The position comes from elapsed time, not from a count of ticks, so late ticks do not stretch
// the animation. Going from 0.2 to 0.6, a tick after 0.125 s has t = 0.5 and sets 0.4. The last
// step sets the target itself, free of rounding.
void TVKProgressAnimator::step() {
    const double t = (nowSeconds() - m_startSeconds) / kDuration;
    if (t >= 1) {
        m_timer.cancel();
        m_handler.setProgress(m_to);
        return;
    }
    // The range check sees the target only once; intermediate values stay inside.
    const double value = m_from + (m_to - m_from) * std::max(0.0, t);
    // A clock set back makes t negative, which the max above holds at the starting value.
    m_handler.setProgress(std::clamp(value, 0.0, 1.0));
}

TVKActivityButton::TVKActivityButton(QWidget* parent) : QAbstractButton(parent) {
    m_handler.setView(this);
    setFocusPolicy(Qt::TabFocus);
}

TVKActivityButton::TVKActivityButton(const QString& title, QWidget* parent) : TVKActivityButton(parent) { setText(title); }

void TVKActivityButton::setInProgress(bool on) {
    m_handler.setInProgress(on);
    // The handler's setter asks for no repaint of its own, yet this flag switches the whole face
    // between button and bar.
    update();
}

void TVKActivityButton::setIndeterminateProgress(bool on) {
    m_handler.setIndeterminateProgress(on);
    update();
}

void TVKActivityButton::setProgress(double progress) {
    m_animator.setProgress(progress, false);
    update();
}

void TVKActivityButton::setStyle(int style) {
    m_handler.setStyle(style);
    update();
}

QStringList TVKActivityButton::imagesForState(int style, int state) {
    static const char* const states[] = {"disabled", "normal", "pressed"};
    // A state outside 0 to 2 takes the nearest name, which keeps the index inside the table.
    const char* name = states[std::clamp(state, 0, 2)];
    const QString prefix = style == 0 ? QStringLiteral("button_download_") : QStringLiteral("button_download_light_");
    QStringList images;
    for (const char* part : {"left", "center", "right"})
        images << prefix + QLatin1String(part) + QLatin1Char('_') + QLatin1String(name);
    return images;
}

int TVKActivityButton::drawState() const {
    if (!isEnabled()) return 0;
    return isDown() ? 2 : 1;
}

QSize TVKActivityButton::sizeHint() const {
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(style() == 1 ? 11 : 10);
    const double titleWidth = QFontMetricsF(font).horizontalAdvance(text());
    // The title gets 24 pixels of room in all, with 80 as the least width: a title 70.2 wide gives
    // 71 + 24 = 95, one 40 wide gives 80.
    return QSize(std::max(80, int(std::ceil(titleWidth)) + 24), 24);
}

void TVKActivityButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame(rect());
    if (inProgress()) m_handler.drawActivityWithBounds(painter, frame);
    else drawButtonInterior(painter, frame);
}

void TVKActivityButton::drawButtonInterior(QPainter& painter, const QRectF& frame) const {
    const int styleValue = style();
    TVKActivityHandler::drawThreePartImage(painter, frame, imagesForState(styleValue, drawState()));

    QColor color;
    std::optional<QColor> shadow;
    double shadowDown = 0;  // the shadow's offset in top-down pixels
    if (isEnabled() && styleValue == 1) {
        color = QColor::fromRgbF(0.27f, 0.27f, 0.27f);
        shadow = QColor::fromRgbF(1, 1, 1, 0.7f);
        shadowDown = 1;
    } else if (isEnabled()) {
        color = Qt::white;
        shadow = Qt::black;
        shadowDown = -1;
    } else if (styleValue != 0) {
        color = QColor::fromRgbF(0.67f, 0.67f, 0.67f);
    } else {
        color = QColor::fromRgbF(0.67f, 0.65f, 0.62f);
    }

    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(styleValue == 1 ? 11 : 10);
    painter.save();
    painter.setFont(font);
    const QRectF titleRect = styleValue == 0 ? frame.translated(0, -1) : frame;
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    // The font has to be the one set on the painter, or the title would be cut at the wrong width.
    const QString title = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, std::max(0.0, frame.width() - 8));
    // The shadow goes first so that the title covers it; a disabled button has none.
    if (shadow) {
        painter.setPen(*shadow);
        painter.drawText(titleRect.translated(0, shadowDown), flags, title);
    }
    painter.setPen(color);
    painter.drawText(titleRect, flags, title);
    painter.restore();
}

TVKActivityIndicator::TVKActivityIndicator(QWidget* parent) : QWidget(parent) { m_handler.setView(this); }

void TVKActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_handler.drawActivityWithBounds(painter, QRectF(rect()));
}
