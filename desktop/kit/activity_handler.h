#pragma once
// Draws a progress bar into a host widget and animates the moving pattern of
// indeterminate progress at 30 frames a second. The host owns the handler, so the
// animation timer stops when the host goes away; it runs exactly while
// inProgress and indeterminateProgress are both set. Main thread only.
//
// Rectangles are in the host's logical pixels, top-down. The bar sits centred inside
// the well the host's bounds give, with the well showing evenly around it.

#include "platform/foundation/timer.h"

#include <QPointer>
#include <QRectF>
#include <QStringList>

class QImage;
class QPainter;
class QWidget;

class TVKActivityHandler {
public:
    static constexpr std::chrono::milliseconds kFrameInterval{33};  // 1/30 s

    TVKActivityHandler() = default;
    TVKActivityHandler(const TVKActivityHandler&) = delete;
    TVKActivityHandler& operator=(const TVKActivityHandler&) = delete;

    // Left, centre, right.
    QStringList progressWellImages() const;
    static QStringList progressImages();
    static inline const QString kPatternImage = QStringLiteral("activity_querybar_center");

    // The inner rectangle of the bar. `scale` is the device pixel ratio of the
    // surface: the bar is 16 pixels high at 1 and 15 at 2 (less in a lower well,
    // which keeps a pixel around it), centred, and inset as much at the ends as
    // above and below, on whole device pixels.
    static QRectF progressFrameForViewFrame(const QRectF& bounds, double scale);
    // The moving pattern at the current phase, the size of the frame, cut to the
    // bar's rounded shape.
    QImage indeterminateImageForFrame(const QRectF& frame, double scale) const;

    void drawIndeterminateProgressWithBounds(QPainter& painter, const QRectF& bounds) const;
    void drawProgressWithBounds(QPainter& painter, const QRectF& bounds) const;
    // What the hosts call; the host decides whether progress is shown at all.
    void drawActivityWithBounds(QPainter& painter, const QRectF& bounds) const;

    // The fill of the determinate bar for a progress (already in 0…1).
    static QRectF fillRectForBounds(const QRectF& bounds, double scale, double progress);

    // Left and right caps at their own widths, the centre stretched between them.
    static void drawThreePartImage(QPainter& painter, const QRectF& rect, const QStringList& names);
    static void drawImageNamed(QPainter& painter, const QRectF& rect, const QString& name);

    bool inProgress() const { return m_inProgress; }
    // On a change: stores it, resets progress to 0 and starts or stops the timer.
    void setInProgress(bool on);
    bool indeterminateProgress() const { return m_indeterminateProgress; }
    // On a change: stores it and starts or stops the timer.
    void setIndeterminateProgress(bool on);
    double progress() const { return m_progress; }
    // A value outside 0…1 is a programming error (asserted in debug builds); it is
    // clamped, never drawn out of range. Redraws the view.
    void setProgress(double progress);
    int style() const { return m_style; }
    void setStyle(int style);
    QWidget* view() const { return m_view; }
    void setView(QWidget* view) { m_view = view; }

    bool isAnimating() const { return m_timer.isActive(); }
    double progressLocation() const { return m_progressLocation; }
    // One animation tick: the pattern moves one pixel to the right.
    void updateProgress();

private:
    void updateProgressTimer();
    void redisplay() const;

    bool m_inProgress = false;
    bool m_indeterminateProgress = false;
    double m_progress = 0;
    int m_style = 0;
    QPointer<QWidget> m_view;
    platform::Timer m_timer;
    double m_progressLocation = 0;
};
