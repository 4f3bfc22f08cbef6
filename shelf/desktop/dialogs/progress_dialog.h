#pragma once
// A message over a progress bar and a Cancel button, for work that keeps the user
// waiting. Indeterminate until a value is given; each update shows the dialog.
// Main thread.

#include "desktop/kit/dialog_base.h"

class QLabel;
class QProgressBar;

class KXProgressDelegate {
public:
    virtual ~KXProgressDelegate() = default;
    virtual void progressCancelled() {}
    // Once per dialog, when it first becomes active: the caller's work may start.
    virtual void runInModal() {}
};

class KXProgressDialogController : public KXDialogController {
    Q_OBJECT
public:
    KXProgressDialogController(DialogPresenter presenter, KXProgressDelegate* delegate, QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("ProgressDialogView"); }

    const QString& message() const { return m_message; }
    bool progressIndicatorDeterminate() const { return m_determinate; }
    bool runInModalCalled() const { return m_runInModalCalled; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QLabel* messageLabel() const { return m_label; }

    void updateMessage(const QString& message);
    // 0 to 100; the first value makes the bar determinate (0 to 100).
    void updateProgressTo(double percent);
    void setProgressToIndeterminate();
    // Tells the delegate, then hides.
    void cancel();

protected:
    void loadView(QDialog* window) override;
    void windowDidBecomeKey() override;
    void cancelled() override;

private:
    KXProgressDelegate* m_delegate;
    QString m_message;
    bool m_determinate = false;
    bool m_runInModalCalled = false;
    double m_value = 0;
    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
};
