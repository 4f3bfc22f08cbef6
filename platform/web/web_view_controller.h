#pragma once
// The driver's debug console: a window that shows the driver's own web view (the
// page the driver is on, live), a field whose script runs in that page, and the
// last result as text. Running a script clears the field; an empty field runs
// nothing. The console never owns the page: it shows it while both live.

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QWebEngineView;

namespace platform::web {

class PortalWebView;

class WebViewController : public QWidget {
    Q_OBJECT

public:
    explicit WebViewController(PortalWebView* webView, QWidget* parent = nullptr);
    ~WebViewController() override;

    // Whether this process can show windows (a widget application).
    static bool available();

    PortalWebView* webView() const { return m_webView; }
    // The view that draws the driver's page.
    QWebEngineView* pageView() const { return m_pageView; }

    QString javascript() const;
    void setJavascript(const QString& text);
    QString javascriptOutput() const;

    // Runs the typed script in the page, shows its result and clears the field.
    void submitJavascript();

    // A script's result as the console prints it: texts as they are, numbers
    // plainly, true and false as 1 and 0, lists and maps as JSON, and "(null)"
    // when there is none (undefined, or the script threw).
    static QString describe(const std::optional<QVariant>& value);

private:
    QPointer<PortalWebView> m_webView;
    QWebEngineView* m_pageView = nullptr;
    QLineEdit* m_javascript = nullptr;
    QPushButton* m_run = nullptr;
    QLineEdit* m_output = nullptr;
};

}  // namespace platform::web
