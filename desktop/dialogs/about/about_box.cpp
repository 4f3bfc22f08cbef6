/*
 * Builds the about box once, in the controller's constructor, and keeps that window until the
 * controller is destroyed. Title and version come from a property list that is read on first use
 * and then kept, while loadCredits reads its file anew on each call and resizes the text view to
 * fit. The two buttons and the links in the credits meet in open, which filters the address before
 * handing it to the opener or the desktop. Closing just hides the window, so showPanel can bring
 * the same one back.
 */
#include "desktop/dialogs/about/about_box.h"

#include "desktop/kit/fading_scroll_view.h"
#include "desktop/kit/modal_dialog_button.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/dialogs/sign_in/login_sheet.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QtMath>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int kCreditsWidth = 360;
constexpr int kCreditsHeight = 190;

// The title in the theme's about-title style, shadow included.
class AboutTitle : public QLabel {
public:
    using QLabel::QLabel;
    // Measures with the style's font when it has one, otherwise with the label's own. The extra 4
    // pixels each way leave a margin around the text: a title 100 wide and 20 high asks for 104 by
    // 24.
    QSize sizeHint() const override {
        const QFontMetrics metrics(m_style.font.value_or(font()));
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // A style without an alignment is centred. The font may change the size hint, so the layout
    // has to be told through updateGeometry as well as asking for a repaint.
    void setStyle(const TextStyle& style) {
        m_style = style;
        if (!m_style.alignment) m_style.alignment = Qt::AlignCenter;
        updateGeometry();
        update();
    }

protected:
    // Replaces QLabel's own drawing, so the look comes from the style alone; the label still holds
    // the text.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_style.draw(painter, QRectF(rect()), text());
    }

private:
    TextStyle m_style;
};

// The static is filled on the first call, so later changes to the file are not seen while the
// process runs. A result that is not a map becomes an empty one, and the lookups below then give
// empty strings.
QVariantMap infoDictionary() {
    static const QVariantMap info =
        platform::readPropertyListFromFile(platform::pathInResources(QStringLiteral("Info.plist"))).toMap();
    return info;
}

QColor deviceRgb(double red, double green, double blue) { return QColor::fromRgbF(red, green, blue, 1.0); }

}  // namespace

TVKAboutBoxWindowController::Pages TVKAboutBoxWindowController::defaultPages() {
    // The scheme is added here, so both pages are https addresses on the same site.
    const QString site = QStringLiteral("https://") + login_sheet::kSiteName;
    return {QUrl(site + QStringLiteral("/help")), QUrl(site + QStringLiteral("/terms"))};
}

QString TVKAboutBoxWindowController::versionNumber() {
    return infoDictionary().value(QStringLiteral("CFBundleShortVersionString")).toString();
}

QString TVKAboutBoxWindowController::applicationName() {
    return infoDictionary().value(QStringLiteral("CFBundleName")).toString();
}

TVKAboutBoxWindowController::TVKAboutBoxWindowController(Pages pages, QObject* parent)
    : QObject(parent), m_pages(std::move(pages)) {
    // The window has no parent widget, so the destructor has to delete it.
    m_window = new QWidget(nullptr, Qt::Dialog);
    m_window->setObjectName(nibName());
    m_window->setWindowTitle(tr("About %1").arg(applicationName()));
    // Closing must leave the window alive: the raw child pointers and a later showPanel depend on
    // it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(8);

    auto* title = new AboutTitle(applicationName(), m_window);
    title->setStyle(TVKColorList::fontAttributesForAboutTitle());
    title->setAccessibleName(tr("Title"));
    m_titleTextField = title;
    layout->addWidget(title, 0, Qt::AlignHCenter);

    m_versionTextField = new QLabel(tr("Version %1").arg(versionNumber()), m_window);
    // The version is text from a file, so it is shown literally and not examined for markup.
    m_versionTextField->setTextFormat(Qt::PlainText);
    m_versionTextField->setAccessibleName(tr("Version"));
    m_versionTextField->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_versionTextField);

    m_creditsScrollView = new TVKFadingScrollView(m_window);
    m_creditsScrollView->setAccessibleName(tr("Credits"));
    m_creditsScrollView->setFixedSize(kCreditsWidth, kCreditsHeight);
    m_creditsScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text view keeps the fixed size loadCredits gives it. If the scroll view resized it to
    // its own area, there would be nothing to scroll.
    m_creditsScrollView->setWidgetResizable(false);
    m_creditsTextView = new QTextBrowser;
    m_creditsTextView->setAccessibleName(tr("Credits Text"));
    // Links are the opener's: the view follows none, and opens nothing outside itself.
    m_creditsTextView->setOpenLinks(false);
    m_creditsTextView->setOpenExternalLinks(false);
    m_creditsTextView->setFrameShape(QFrame::NoFrame);
    // The text view is made as tall as its document, so bars of its own would just take width from
    // the text.
    m_creditsTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_creditsTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_creditsTextView, &QTextBrowser::anchorClicked, this, &TVKAboutBoxWindowController::open);
    m_creditsScrollView->setWidget(m_creditsTextView);
    m_creditsScrollView->setTopFadeColor(deviceRgb(0.9, 0.89, 0.86));
    m_creditsScrollView->setTopFadeColor2(deviceRgb(0.8, 0.78, 0.75));
    m_creditsScrollView->setBottomFadeColor(deviceRgb(0.87, 0.86, 0.83));
    m_creditsScrollView->setBottomFadeColor2(deviceRgb(0.82, 0.79, 0.76));
    m_creditsScrollView->setFadeHeight(10);
    layout->addWidget(m_creditsScrollView, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    auto* help = new TVKModalDialogButton(tr("Help"), m_window);
    help->setAccessibleName(tr("Help"));
    auto* terms = new TVKModalDialogButton(tr("License Agreement"), m_window);
    terms->setAccessibleName(tr("License Agreement"));
    buttons->addStretch(1);
    buttons->addWidget(help);
    buttons->addWidget(terms);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(help, &QPushButton::clicked, this, &TVKAboutBoxWindowController::showHelp);
    connect(terms, &QPushButton::clicked, this, &TVKAboutBoxWindowController::showLicenseAgreement);
    // Taken after the layout is filled, since the size hint depends on the widgets in it.
    m_window->setFixedSize(m_window->sizeHint());
    // The window is a plain QWidget without QDialog's handling of Escape, so the controller
    // watches its events.
    m_window->installEventFilter(this);

    loadCredits();
}

// Sees the keys that reach the window, including those a focused child leaves unhandled. Escape
// with a modifier passes through; a handled Escape returns true so that it goes no further.
bool TVKAboutBoxWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Escape closes the box, as it closes every other dialog (no child takes it).
    if (watched == m_window && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        m_window->close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// m_window is a QPointer, so it is null here if the window has already been destroyed, and
// deleting null does nothing.
TVKAboutBoxWindowController::~TVKAboutBoxWindowController() { delete m_window; }

// Needs both credits widgets, which is why the constructor calls it last. A file that can't be
// opened is logged and leaves the credits empty, replacing any earlier text.
void TVKAboutBoxWindowController::loadCredits() {
    QFile file(platform::pathInResources(QStringLiteral("Credits.html")));
    QString html;
    if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
    else qWarning("TVKAboutBoxWindowController: no credits in the bundle");
    m_creditsTextView->setHtml(html);
    // The view is as tall as its text; the fading scroll view does the scrolling.
    const int width =
        kCreditsWidth - 2 * m_creditsScrollView->frameWidth() - m_creditsScrollView->verticalScrollBar()->sizeHint().width();
    // The width must be set before the height is read, because wrapping decides the height. With
    // no frame and a 16 pixel scroll bar the text gets 360 - 16 = 344 pixels; a document 512.3
    // high then makes the view 513 + 2 = 515 high.
    m_creditsTextView->document()->setTextWidth(width);
    m_creditsTextView->setFixedSize(width, qCeil(m_creditsTextView->document()->size().height()) + 2);
    m_creditsScrollView->verticalScrollBar()->setValue(0);
}

// Raising and activating matter when the box is already open behind another window: show alone
// would leave it there.
void TVKAboutBoxWindowController::showPanel() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TVKAboutBoxWindowController::showHelp() { open(m_pages.help); }

void TVKAboutBoxWindowController::showLicenseAgreement() { open(m_pages.terms); }

// The common way out for the buttons and the credits links. An address that opensInBrowser refuses
// is dropped silently, before either opener sees it.
void TVKAboutBoxWindowController::open(const QUrl& url) {
    if (!login_sheet::opensInBrowser(url)) return;
    if (m_openUrl) m_openUrl(url);
    else QDesktopServices::openUrl(url);
}
