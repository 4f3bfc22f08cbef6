#pragma once
// The about box: the application's title, its version (the bundle's
// CFBundleShortVersionString), the credits (the bundle's Credits.html) in a text view
// that scrolls inside the kit's fading scroll view, and buttons to the help and terms
// pages. Links leave the application only as web pages, through the opener; the text
// view never follows a link itself. The application makes a new controller for each
// about command. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QTextBrowser;
class QWidget;
class TVKFadingScrollView;

class TVKAboutBoxWindowController : public QObject {
    Q_OBJECT
public:
    struct Pages {
        QUrl help;
        QUrl terms;
    };
    static Pages defaultPages();
    // The bundle's short version string.
    static QString versionNumber();
    // The title's text: the bundle's name.
    static QString applicationName();

    explicit TVKAboutBoxWindowController(Pages pages = defaultPages(), QObject* parent = nullptr);
    ~TVKAboutBoxWindowController() override;

    QString nibName() const { return QStringLiteral("AboutPanel"); }
    // How a page is opened; the desktop's browser unless set.
    void setUrlOpener(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

    QWidget* window() const { return m_window; }
    QLabel* titleTextField() const { return m_titleTextField; }
    QLabel* versionTextField() const { return m_versionTextField; }
    QTextBrowser* creditsTextView() const { return m_creditsTextView; }
    TVKFadingScrollView* creditsScrollView() const { return m_creditsScrollView; }

    void showPanel();
    // Reads the credits again and scrolls to their beginning.
    void loadCredits();
    void showHelp();
    void showLicenseAgreement();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(const QUrl& url);

    Pages m_pages;
    std::function<void(const QUrl&)> m_openUrl;
    QPointer<QWidget> m_window;
    QLabel* m_titleTextField = nullptr;
    QLabel* m_versionTextField = nullptr;
    QTextBrowser* m_creditsTextView = nullptr;
    TVKFadingScrollView* m_creditsScrollView = nullptr;
};
