#pragma once
// Download progress controls over the activity drawing: a push button drawn from
// three-part slices whose face becomes a progress bar while progress is shown, and
// a plain bar view. Each owns its drawing, so the animation stops with the control.
// Main thread only.

#include "desktop/kit/activity_handler.h"

#include <QAbstractButton>
#include <QWidget>

// Moves a progress value towards a target over a quarter of a second (by the current
// clock, so tests can drive it); a value going down is applied at once.
class TVKProgressAnimator {
public:
    static constexpr double kDuration = 0.25;

    explicit TVKProgressAnimator(TVKActivityHandler& handler) : m_handler(handler) {}
    void setProgress(double progress, bool animate);
    bool isRunning() const { return m_timer.isActive(); }

private:
    void step();

    TVKActivityHandler& m_handler;
    platform::Timer m_timer;
    double m_from = 0;
    double m_to = 0;
    double m_startSeconds = 0;
};

class TVKActivityButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TVKActivityButton(QWidget* parent = nullptr);
    explicit TVKActivityButton(const QString& title, QWidget* parent = nullptr);

    TVKActivityHandler& activityHandler() { return m_handler; }

    bool inProgress() const { return m_handler.inProgress(); }
    void setInProgress(bool on);
    bool indeterminateProgress() const { return m_handler.indeterminateProgress(); }
    void setIndeterminateProgress(bool on);
    double progress() const { return m_handler.progress(); }
    void setProgress(double progress);
    // Up: animated when asked for; down, or without animation: at once.
    void setProgress(double progress, bool animate) { m_animator.setProgress(progress, animate); }
    int style() const { return m_handler.style(); }
    void setStyle(int style);

    // The bezel slices for the style and state: 0 disabled, 1 enabled, 2 pressed.
    static QStringList imagesForState(int style, int state);
    int drawState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawButtonInterior(QPainter& painter, const QRectF& frame) const;

    TVKActivityHandler m_handler;
    TVKProgressAnimator m_animator{m_handler};
};

class TVKActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TVKActivityIndicator(QWidget* parent = nullptr);

    TVKActivityHandler& activityHandler() { return m_handler; }

    // The handler redraws on its own where a change shows.
    bool inProgress() const { return m_handler.inProgress(); }
    void setInProgress(bool on) { m_handler.setInProgress(on); }
    bool indeterminateProgress() const { return m_handler.indeterminateProgress(); }
    void setIndeterminateProgress(bool on) { m_handler.setIndeterminateProgress(on); }
    double progress() const { return m_handler.progress(); }
    void setProgress(double progress) { m_animator.setProgress(progress, false); }
    void setProgress(double progress, bool animate) { m_animator.setProgress(progress, animate); }
    int style() const { return m_handler.style(); }
    void setStyle(int style) { m_handler.setStyle(style); }

    QSize sizeHint() const override { return QSize(160, 20); }

protected:
    // The well and the bar are drawn whether progress is shown or not.
    void paintEvent(QPaintEvent* event) override;

private:
    TVKActivityHandler m_handler;
    TVKProgressAnimator m_animator{m_handler};
};
