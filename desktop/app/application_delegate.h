#pragma once
// The framework's application delegate: what any application of the framework needs
// from its delegate. The application's name and its support and temporary folders,
// one sheet at a time on the main window, modal dialog windows, the presentation of
// posted errors (KXErrorNotification ends here), the support page and the default
// answers to the application's quit questions. Main thread.
//
// Sheets: showing a sheet while another is up ends the current one through its
// cancel path (its owner hears it was cancelled, so a step waiting on it ends) and
// shows the new one once the ended sheet's handlers have run. Sheets shown while one
// is ending wait their turn in order.
//
// Posted errors are logged; those with a description are shown in an alert on the
// window through the application's one Alerts (window-modal, no nested event loop),
// with "$APPLICATION_NAME" replaced by the application's name; fatal ones close the
// application once the alert is answered. An error posted off the main thread is
// presented on it.

#include "desktop/shell/alerts.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QDialog;
class QEventLoop;

namespace platform {
class SheetQueue;
class UserDefaults;
}  // namespace platform

class KXApplicationDelegate : public QObject {
    Q_OBJECT
public:
    // Shows the error to the user, modal, on the window (which may be null).
    using ErrorPresenter = std::function<void(const platform::Error& error, QWidget* window)>;

    // Observes posted errors; title = the application's name.
    explicit KXApplicationDelegate(QObject* parent = nullptr);
    ~KXApplicationDelegate() override;

    // Reads the settings the interface loads with: "logging" (NO when absent).
    void awakeFromNib(const platform::UserDefaults& defaults);
    bool logging() const { return m_logging; }

    // The window sheets and errors are shown on; set by the interface.
    QWidget* window() const { return m_window; }
    void setWindow(QWidget* window);
    const QString& title() const { return m_title; }

    // The value of the key in the application's information dictionary (the
    // resource "Info.plist"), or an invalid value.
    static QVariant propertyFromInfoDictionary(const QString& key);
    // "CFBundleName".
    static QString applicationName();

    // The user's application-support folder plus the application's name, created
    // when missing (a failure is logged and the path still answered).
    QString applicationSupportFolder() const;
    // This process's folder in the application's private temporary folder
    // ("<name>Temp", mode 0700, never a shared path), created when missing; an empty
    // text when none can be had.
    QString temporaryDirectory() const;
    // Deletes this process's temporary folder; a failure is ignored.
    void cleanTemporaryDirectory() const;

    // Runs the window as the application's modal window; returns when
    // hideModalDialogForWindow stops the run.
    void showModalDialogForWindow(QWidget* dialog);
    // Stops the modal run of the window, closes it and brings the window to the front.
    void hideModalDialogForWindow(QWidget* dialog);

    void showSheet(QDialog* sheet);
    // Ends the sheet (the current one is hidden, a waiting one is dropped).
    void hideSheet(QDialog* sheet);
    QDialog* currentSheet() const;
    platform::SheetQueue& sheets() { return *m_sheets; }

    // The application's alerts: every window is given these (AppServices::alerts).
    const std::shared_ptr<Alerts>& alerts() const { return m_alerts; }

    platform::Error replaceKeysInErrorDescription(const platform::Error& error) const;
    void presentError(const platform::Error& error);

    // The address under "SupportPage", opened with the user's default handler.
    void openSupportPage();
    // Opens the address with the user's default handler.
    void openUrl(const QUrl& url) {
        if (m_openUrl) m_openUrl(url);
    }

    // The framework's answers to the application's questions.
    virtual bool openFile(const QString& path);  // YES, and nothing is done with it
    virtual bool shouldTerminateAfterLastWindowClosed() const { return false; }
    virtual bool shouldTerminate();  // cleans the temporary folder, then YES
    // Asks the application to quit, with the normal quit checks (a window may refuse).
    void closeApplication();

    // What tests replace (by default posted errors go to alerts()).
    void setErrorPresenter(ErrorPresenter presenter) { m_presentError = std::move(presenter); }
    void setQuitFunction(std::function<void()> quit) { m_quit = std::move(quit); }
    void setUrlOpener(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

private:
    QString m_title;
    bool m_logging = false;
    QPointer<QWidget> m_window;
    platform::SheetQueue* m_sheets;
    QHash<QWidget*, QEventLoop*> m_modalRuns;
    platform::NotificationCenter::Token m_errorObserver;
    std::shared_ptr<Alerts> m_alerts = std::make_shared<Alerts>();
    ErrorPresenter m_presentError;
    std::function<void()> m_quit;
    std::function<void(const QUrl&)> m_openUrl;
};
