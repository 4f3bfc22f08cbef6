/*
 * Turns the progress notifications of an import run into window state: a message, a showing flag
 * and a determinate flag. An update takes the progress out of the notification, applies it to the
 * message and the optional indicator, runs the callback and then shows; a dismissal hides first
 * and resets the bar. Both flags change through setters that tell the state observer of real
 * changes alone.
 */
#include "common/download_import/progress_handler.h"

#include <algorithm>
#include <cmath>

namespace {

TVKDownloadProgressPtr progressOf(const platform::Notification* notification) {
    if (!notification) return nullptr;
    return notification->userInfo.value(kTVKDownloadProgressKey).value<TVKDownloadProgressPtr>();
}

}  // namespace

ProgressHandler::ProgressHandler(const ImportRunEvents& runs) {
    // Posts come from the main thread, where the handler lives and dies.
    m_updateToken = runs.onProgress([this](const platform::Notification& n) { updateProgress(n); });
    m_dismissToken = runs.onDismiss([this](const platform::Notification& n) { dismissProgress(&n); });
}

ProgressHandler::~ProgressHandler() = default;

void ProgressHandler::updateProgress(const platform::Notification& notification) {
    const TVKDownloadProgressPtr progress = progressOf(&notification);
    if (progress) {
        m_message = progress->message();
        if (progress->isIndeterminate()) setProgressToIndeterminate();
        else updateProgressTo(progress->currentPercentage());
    }
    // Runs before show(), so during the first update the callback still finds showing() false. A
    // notification without progress also gets here, with a null pointer and the previous message
    // kept.
    if (m_callback) m_callback(progress);
    show();
}

void ProgressHandler::dismissProgress(const platform::Notification* notification) {
    hide();
    if (m_determinate) {
        // The zero goes in while the bar is still determinate. The other way round,
        // updateProgressTo would switch it back to determinate.
        updateProgressTo(std::nullopt);
        setProgressToIndeterminate();
    }
    if (m_callback) m_callback(progressOf(notification));
}

void ProgressHandler::cancel() {
    dismissProgress(nullptr);
    platform::NotificationCenter::defaultCenter().post(kKXProgressCancelledNotification, this);
}

void ProgressHandler::updateProgressTo(std::optional<double> percentage) {
    double value = percentage.value_or(0.0);
    // NaN needs its own test because its comparisons are false and std::clamp would return it
    // unchanged; 120 becomes 100 and -5 becomes 0.
    value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
    if (!m_determinate) {
        setDeterminate(true);
        if (m_indicator) {
            m_indicator->setIndeterminate(false);
            m_indicator->setRange(0.0, 100.0);
        }
    }
    if (m_indicator) m_indicator->setValue(value);
}

void ProgressHandler::setProgressToIndeterminate() {
    setDeterminate(false);
    if (m_indicator) {
        m_indicator->setIndeterminate(true);
        m_indicator->startAnimation();
    }
}

void ProgressHandler::setShowing(bool value) {
    if (m_showing == value) return;
    m_showing = value;
    if (m_stateObserver) m_stateObserver();
}

void ProgressHandler::setDeterminate(bool value) {
    if (m_determinate == value) return;
    m_determinate = value;
    if (m_stateObserver) m_stateObserver();
}
