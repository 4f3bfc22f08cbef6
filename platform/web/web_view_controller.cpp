/*
 * Shows the driver's live page in a window, with a line below it for running scripts by hand.
 * Return and the Run button both lead to submitJavascript, which passes the text to the web view's
 * runScript, waits for the answer and shows it as describe words it. The page is the one the
 * driver itself works with, so a script entered here acts on the driver's own session.
 */
#include "platform/web/web_view_controller.h"

#include "platform/web/portal_web_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace platform::web {

WebViewController::WebViewController(PortalWebView* webView, QWidget* parent) : QWidget(parent), m_webView(webView) {
    setWindowTitle(tr("Web Console"));
    setAccessibleName(tr("Web Console"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The driver's page fills the window; the script line sits under it.
    m_pageView = new QWebEngineView(this);
    m_pageView->setAccessibleName(tr("Driver Page"));
    // The page's parent is the PortalWebView, so the widget displays it without becoming its
    // owner.
    if (webView && webView->page()) m_pageView->setPage(webView->page());
    column->addWidget(m_pageView, 1);

    auto* bar = new QWidget(this);
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(8, 6, 8, 8);
    rows->setSpacing(4);
    auto* scriptRow = new QHBoxLayout;
    m_javascript = new QLineEdit(bar);
    m_javascript->setAccessibleName(tr("JavaScript"));
    m_javascript->setPlaceholderText(tr("A script to run in the page"));
    m_run = new QPushButton(tr("Run"), bar);
    m_run->setAccessibleName(tr("Run JavaScript"));
    m_run->setDefault(true);
    scriptRow->addWidget(m_javascript, 1);
    scriptRow->addWidget(m_run);
    rows->addLayout(scriptRow);
    auto* outputRow = new QHBoxLayout;
    auto* outputLabel = new QLabel(tr("Result:"), bar);
    m_output = new QLineEdit(bar);
    m_output->setReadOnly(true);
    m_output->setAccessibleName(tr("JavaScript Result"));
    outputLabel->setBuddy(m_output);
    outputRow->addWidget(outputLabel);
    outputRow->addWidget(m_output, 1);
    rows->addLayout(outputRow);
    column->addWidget(bar);

    connect(m_javascript, &QLineEdit::returnPressed, this, [this] { submitJavascript(); });
    connect(m_run, &QPushButton::clicked, this, [this] { submitJavascript(); });
    resize(1000, 720);
}

WebViewController::~WebViewController() = default;

// Widgets need a QApplication; with a plain QCoreApplication, or before any application object
// exists, the cast gives null and this returns false.
bool WebViewController::available() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

QString WebViewController::javascript() const { return m_javascript->text(); }

void WebViewController::setJavascript(const QString& text) { m_javascript->setText(text); }

QString WebViewController::javascriptOutput() const { return m_output->text(); }

void WebViewController::submitJavascript() {
    const QString script = m_javascript->text();
    if (script.isEmpty() || !m_webView) return;
    // Waits in a nested event loop until the page answers or the script time-out passes, so other
    // events are handled meanwhile. No error string is asked for, so a failure reads the same as a
    // null result.
    const std::optional<QVariant> result = m_webView->runScript(script);
    m_output->setText(describe(result));
    m_javascript->setText(QString());
}

QString WebViewController::describe(const std::optional<QVariant>& value) {
    // Covers a script that threw, timed out or gave undefined, as well as one that returned null.
    if (!value || !value->isValid() || value->isNull()) return QStringLiteral("(null)");
    switch (value->typeId()) {
        case QMetaType::Bool:
            return value->toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
            // Lists and maps would give an empty string from toString, so they are written as
            // compact JSON: an array of 1 and 2 shows as [1,2].
            return QString::fromUtf8(QJsonDocument::fromVariant(*value).toJson(QJsonDocument::Compact));
        default:
            return value->toString();
    }
}

}  // namespace platform::web
