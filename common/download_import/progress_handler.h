#pragma once
// The window side of the import manager's progress notifications. Each window that
// shows download progress owns one handler over the runs of its own manager
// (AppServices::importRuns()), gives it a callback and receives the run's
// TVKDownloadProgress at every update, and once more (usually with nothing) when the
// progress is dismissed. Main thread only.

#include "common/download_import/download_progress.h"

#include "platform/foundation/notification_center.h"

#include <functional>
#include <optional>

// A progress bar a handler may drive (the windows draw from the callback instead).
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;
    virtual void setIndeterminate(bool indeterminate) = 0;
    virtual void setRange(double minimum, double maximum) = 0;
    virtual void setValue(double value) = 0;
    virtual void startAnimation() = 0;
};

class ProgressHandler {
public:
    using Callback = std::function<void(const TVKDownloadProgressPtr&)>;

    // Observes the update and dismiss notifications of that manager until destroyed.
    explicit ProgressHandler(const ImportRunEvents& runs);
    ~ProgressHandler();
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

    // Called at every update and at dismissal.
    void setProgressCallback(Callback callback) { m_callback = std::move(callback); }
    // Optional; not owned, must outlive the handler or be unset.
    void setProgressIndicator(ProgressIndicator* indicator) { m_indicator = indicator; }
    // Told when showing or progressIndicatorDeterminate changes.
    void setStateObserver(std::function<void()> observer) { m_stateObserver = std::move(observer); }

    QString message() const { return m_message; }
    bool showing() const { return m_showing; }
    bool progressIndicatorDeterminate() const { return m_determinate; }

    // Takes the progress under TVKDownloadProgressKey: its message, indeterminate
    // or its percentage, the callback, then show.
    void updateProgress(const platform::Notification& notification);
    // Hide; a determinate indicator goes back to 0 and indeterminate; the callback
    // gets the notification's progress (nothing for the manager's dismissal or none).
    void dismissProgress(const platform::Notification* notification = nullptr);
    // The user's cancel: dismiss, then post KXProgressCancelledNotification.
    void cancel();
    // A percentage, kept within 0 … 100 (nothing and NaN count as 0). The first
    // determinate value after an indeterminate phase sets the range 0 … 100.
    void updateProgressTo(std::optional<double> percentage);
    void setProgressToIndeterminate();
    void show() { setShowing(true); }
    void hide() { setShowing(false); }

private:
    void setShowing(bool value);
    void setDeterminate(bool value);

    Callback m_callback;
    ProgressIndicator* m_indicator = nullptr;
    std::function<void()> m_stateObserver;
    QString m_message;
    bool m_showing = false;
    bool m_determinate = false;
    platform::NotificationCenter::Token m_updateToken;
    platform::NotificationCenter::Token m_dismissToken;
};
