#pragma once
// The one road for an error or a question meant for the person. Every window and
// module is given the application's Alerts through AppServices and shows its
// failures here, never with a message box of its own.
//
// An alert is a message box on the window of its anchor, window-modal, queued on
// that window's own sheet queue (a second alert waits for the first, and neither
// ends a sheet the person is working in), answered through a callback: show()
// returns at once, no nested event loop runs. Main thread.
//
// The test seam: answerNextWith() makes the next alerts not show but be recorded
// and answered from the event loop, so a screen's test reads what the person would
// have read and chooses the button the person would have clicked.

#include "platform/foundation/error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

struct Alert {
    enum class Style { Warning, Critical, Informational };

    QString message;  // the bold text
    QString information;  // the text under it; may be empty
    // The buttons, the first the default; "OK" alone when empty. The last of two or
    // more is the cancel button (Escape) when it reads "Cancel".
    QStringList buttons;
    Style style = Style::Warning;
    QString name;  // the message box's object name, for tests and accessibility

    // The alert of a failure: its description, and its failure reason (or its
    // recovery suggestion when it has no reason) under it.
    static Alert fromError(const platform::Error& error);
};

class Alerts {
public:
    // The index of the button the person chose; -1 when the alert was ended
    // without one (its window closed).
    using Answer = std::function<void(int button)>;

    Alerts() = default;
    Alerts(const Alerts&) = delete;
    Alerts& operator=(const Alerts&) = delete;

    // Shows the alert on the anchor's window (application-modal without one).
    void show(QWidget* anchor, const Alert& alert, Answer answer = {});
    // The failure, logged and shown; a null error shows nothing.
    void presentError(QWidget* anchor, const platform::Error& error);

    // The message box of the alert on screen on the window, or null.
    static QMessageBox* shownOn(QWidget* window);

    // --- Test seam ---
    // From now on alerts are recorded, not shown, and each is answered with the
    // button (from the event loop, as a click would).
    void answerNextWith(int button) { m_answer = button; }
    bool recording() const { return m_answer.has_value(); }
    const QList<Alert>& recorded() const { return m_recorded; }
    void clearRecorded() { m_recorded.clear(); }

private:
    std::optional<int> m_answer;
    QList<Alert> m_recorded;
};
