/*
 * Shows a pane that slides up from the bottom of its parent, with download buttons and
 * last-download texts on the left and a list of notifications and news on the right. The pane
 * widget itself takes the full place at once while its body child does the sliding, driven by two
 * animations that share the same start and end values. Opening starts observing the context and
 * reloads the list; once the slide ends, progress and dates are refreshed and news is fetched.
 * Download progress, account dates and the active service account each feed the buttons or texts
 * through their own update method.
 */
#include "desktop/shell/activity_pane.h"

#include "desktop/kit/activity_button.h"
#include "desktop/kit/background_views.h"
#include "desktop/kit/block_animation.h"
#include "desktop/kit/grip_view.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/theme/theme.h"

#include "common/download_import/import_manager.h"
#include "common/download_import/progress_handler.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_news_item.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/clock.h"
#include "platform/store/context_notifications.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {


TextStyle styleNamed(const QString& name) {
    return TVKColorList::sharedColorList().fontAttributesForKey(name).value_or(TextStyle{});
}

// A label that draws its text with the style's shadow under it. (A graphics effect
// would do the same, but draws only the shadow once the label sits in a list.)
class ShadowLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::optional<TextShadow> shadow;

protected:
    void paintEvent(QPaintEvent* event) override {
        // Without a shadow QLabel does its own drawing; the code below covers plain text only,
        // which is the format styledLabel() sets.
        if (!shadow) return QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setFont(font());
        const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
        // The contents rectangle leaves out the margins, so the bottom margin makeRowView() gives
        // a later header also lifts the drawn text.
        const QRect area = contentsRect();
        painter.setPen(shadow->color);
        // The shadow goes first so the text covers it. QRectF keeps an offset of half a pixel,
        // which QRect would round away.
        painter.drawText(QRectF(area).translated(shadow->qtOffset()), flags, text());
        // An enabled label takes the Active colour even in a window that is not active, so the
        // text does not change when focus moves elsewhere.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(area, flags, text());
    }
};

// Texts from the service and the user are never read as markup.
QLabel* styledLabel(const QString& styleName, QWidget* parent) {
    auto* label = new ShadowLabel(parent);
    label->setTextFormat(Qt::PlainText);
    const TextStyle style = styleNamed(styleName);
    if (style.font) label->setFont(*style.font);
    QPalette palette = label->palette();
    // A style without a colour gives white text, and one without a font or alignment leaves the
    // label's own.
    palette.setColor(QPalette::WindowText, style.color.value_or(Qt::white));
    label->setPalette(palette);
    if (style.alignment) label->setAlignment(*style.alignment | Qt::AlignVCenter);
    label->shadow = style.shadow;
    return label;
}

// reloadTable() measures row heights with this font, the one styledLabel() gives the rows' text;
// the two must stay the same or text is cut off or gaps appear.
QFont newsTextFont() { return styleNamed(QStringLiteral("activityPaneNewsText")).font.value_or(QFont()); }

constexpr int kRowInset = 12;
constexpr int kActivityDateWidth = 110;

}  // namespace

TVKActivityWindowController::TVKActivityWindowController(const AppServices& services, const ManagedObjectContextPtr& context,
                                                         const std::shared_ptr<TVKConnectAccount>& account, QWidget* parentView)
    : QWidget(parentView), m_services(services), m_context(context), m_account(account) {
    setAccessibleName(QStringLiteral("Activity Pane"));
    // Only the body draws; the rest of the pane shows what lies beneath.
    setAttribute(Qt::WA_NoSystemBackground);
    // An explicit hide keeps Qt from showing the pane together with its parent; only showPane()
    // brings it up.
    QWidget::hide();
    m_openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Comes before the rest of the setup: the animations move the body, and the update methods
    // below write to the buttons, labels and table made here.
    buildBody();
    makeAnimations(kSlideDuration);

    m_progressHandler = std::make_unique<ProgressHandler>(m_services.importRuns());
    m_progressHandler->setProgressCallback([this](const TVKDownloadProgressPtr& progress) { updateProgress(progress); });
    // The pane is in no layout of the parent, so it watches the parent's resizes and places itself
    // again in eventFilter().
    if (parentView) parentView->installEventFilter(this);
    observeAccountDates();

    loadNews();
    updateDownloadMessages();
    setupGrip();

    updateActiveTarvekAccount();
    m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        TVKActiveAccountChangedNotification, nullptr, [this](const platform::Notification&) { updateActiveTarvekAccount(); }));
}

TVKActivityWindowController::~TVKActivityWindowController() {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
}

void TVKActivityWindowController::buildBody() {
    m_body = new TVKColoredBackgroundView(this);
    m_body->setBackgroundColor(QColor::fromRgbF(0.6f, 0.59f, 0.57f, 1.0f));
    m_body->setTopBorderColor(QColor::fromRgbF(0.72f, 0.71f, 0.70f, 1.0f));
    m_body->setDrawShadow(true);

    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    m_grip = new TVKGripView(m_body);
    m_grip->setAccessibleName(QStringLiteral("Activity Grip"));
    m_grip->setFixedSize(m_grip->sizeHint());
    column->addWidget(m_grip, 0, Qt::AlignHCenter);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(kRowInset, 0, 0, 0);
    columns->setSpacing(kRowInset);
    column->addLayout(columns, 1);

    auto* downloads = new QWidget(m_body);
    downloads->setFixedWidth(kDownloadsColumnWidth);
    auto* rows = new QVBoxLayout(downloads);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(6);
    m_downloadsTitle = styledLabel(QStringLiteral("activityPaneTitle"), downloads);
    m_downloadsTitle->setText(tr("Recent Downloads"));
    rows->addWidget(m_downloadsTitle);

    // The order reports, rankings, reviews is the index used throughout: by the row views, the
    // dates in updateDownloadMessages(), the row states and the connections below. The words are
    // translated for the button but stay as they are in the accessible names.
    static const char* const kTitles[3] = {"Reports", "Rankings", "Reviews"};
    for (int kind = 0; kind < 3; ++kind) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        RowViews& views = m_rowViews[kind];
        views.button = new TVKActivityButton(tr(kTitles[kind]), downloads);
        views.button->setAccessibleName(QStringLiteral("Download %1").arg(QLatin1String(kTitles[kind])));
        views.button->setFixedSize(130, 24);
        line->addWidget(views.button);
        auto* cancel = new SilkButton(tr("Cancel"), downloads);
        cancel->setAccessibleName(QStringLiteral("Cancel %1").arg(QLatin1String(kTitles[kind])));
        cancel->setStyle(2);
        cancel->setFontSize(11);
        cancel->setFixedSize(64, 22);
        QSizePolicy keep = cancel->sizePolicy();
        // The hidden Cancel button keeps its 64 pixels, so the status text beside it does not jump
        // when a download starts or ends.
        keep.setRetainSizeWhenHidden(true);
        cancel->setSizePolicy(keep);
        cancel->hide();
        views.cancel = cancel;
        line->addWidget(cancel);
        views.status = styledLabel(QStringLiteral("activityPaneNewsText"), downloads);
        views.status->setAccessibleName(QStringLiteral("%1 Last Download").arg(QLatin1String(kTitles[kind])));
        line->addWidget(views.status, 1);
        rows->addLayout(line);
    }
    rows->addStretch(1);
    connect(m_rowViews[0].button, &QAbstractButton::clicked, this, &TVKActivityWindowController::downloadReports);
    connect(m_rowViews[1].button, &QAbstractButton::clicked, this, &TVKActivityWindowController::downloadRankings);
    connect(m_rowViews[2].button, &QAbstractButton::clicked, this, &TVKActivityWindowController::downloadReviews);
    connect(m_rowViews[0].cancel, &QAbstractButton::clicked, this, &TVKActivityWindowController::cancelReportDownload);
    connect(m_rowViews[1].cancel, &QAbstractButton::clicked, this, &TVKActivityWindowController::cancelRankingDownload);
    connect(m_rowViews[2].cancel, &QAbstractButton::clicked, this, &TVKActivityWindowController::cancelReviewDownload);
    columns->addWidget(downloads);

    m_table = new QTableWidget(0, 1, m_body);
    m_table->setAccessibleName(QStringLiteral("Activity List"));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The body shows through; a style sheet here would also take the rows' text colours.
    QPalette clear = m_table->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Window, Qt::transparent);
    m_table->setPalette(clear);
    m_table->viewport()->setAutoFillBackground(false);
    columns->addWidget(m_table, 1);
}

void TVKActivityWindowController::setupGrip() {
    // The frame at the press is the base for the whole drag. Measuring each move from it, not from
    // the current frame, keeps the offsets from adding up.
    m_grip->dragStarted = [this](QPointF) { m_pressFrame = geometry(); };
    m_grip->locationChanged = [this](QPointF offset) {
        const auto height = kx_gripDraggedHeight(m_pressFrame.height(), offset.y(), windowHeight());
        // No height means the move is not to be applied; the pane keeps its last size.
        if (!height) return;
        const int h = int(*height);
        // The bottom stays where it is: the pane grows upwards.
        setGeometry(QRect(m_pressFrame.x(), m_pressFrame.y() + m_pressFrame.height() - h, m_pressFrame.width(), h));
        // Remembered so that placePane() keeps the dragged height when the window is resized or
        // the pane is opened again.
        m_height = h;
    };
    m_grip->clickAction = [this](QPointF) { hidePane(); };
}

void TVKActivityWindowController::makeAnimations(double duration) {
    // Both animations read the start and end at each step, so slideBody() can reuse them for any
    // distance. Sliding from 200 to 0, a progress of 0.25 puts the body at 150.
    m_showAnimation = std::make_unique<TVKBlockAnimation>(
        [this](float p) { m_body->move(0, int(std::lround(m_slideFrom + (m_slideTo - m_slideFrom) * p))); }, duration);
    m_hideAnimation = std::make_unique<TVKBlockAnimation>(
        [this](float p) { m_body->move(0, int(std::lround(m_slideFrom + (m_slideTo - m_slideFrom) * p))); }, duration);
    m_showAnimation->setDidEnd([this] {
        // The pane counts as shown only from here, when the slide has ended; the listener is told
        // at the same moment.
        m_shown = true;
        if (m_onDisplayChanged) m_onDisplayChanged(true);
        // Takes the import manager's present state, so the buttons are right even before the next
        // progress callback; without a manager they show no download.
        updateProgress(m_services.importManager ? m_services.importManager->downloadProgress() : nullptr);
        updateDownloadMessages();
        loadNewsFromServer();
    });
    m_hideAnimation->setDidEnd([this] {
        // A show that came in between keeps the pane open.
        if (!m_closing) return;
        QWidget::hide();
        m_closing = false;
        m_shown = false;
        if (m_onDisplayChanged) m_onDisplayChanged(false);
    });
}

void TVKActivityWindowController::setAnimationDuration(double seconds) {
    m_showAnimation->stop();
    m_hideAnimation->stop();
    // Making the animations anew also sets their end handlers again, since those belong to the
    // animation objects being replaced.
    makeAnimations(seconds);
}

bool TVKActivityWindowController::isSliding() const {
    return (m_showAnimation && m_showAnimation->isAnimating()) || (m_hideAnimation && m_hideAnimation->isAnimating());
}

void TVKActivityWindowController::setRectForActivityController(RectBlock block) {
    m_rectBlock = std::move(block);
    placePane();
    // Zero stands for no height yet. The first placement then supplies it, and later placements
    // keep that height until the grip changes it.
    if (m_height == 0) m_height = height();
}

double TVKActivityWindowController::windowHeight() const {
    const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr;
    return top ? top->height() : 0;
}

void TVKActivityWindowController::placePane() {
    // Until a rectangle block is set the pane has no place of its own, and resizes of the parent
    // are ignored.
    if (!m_rectBlock) return;
    QRect rect = m_rectBlock(this);
    // The kept height is fitted to the present window before use, and the fitted value replaces
    // the old one.
    m_height = kx_paneHeightForWindow(m_height, windowHeight());
    if (m_height != 0) {
        const int h = int(m_height);
        // The block's bottom edge is kept and the top is moved. A block rectangle at y 700 with
        // height 100 and a kept height of 250 gives y 550, so the bottom stays at 800.
        rect.setTop(rect.y() + rect.height() - h);
        rect.setHeight(h);
    }
    setGeometry(rect);
}

void TVKActivityWindowController::resizeEvent(QResizeEvent*) {
    // While sliding the animation owns the body's place; at rest it fills the pane
    // (shown) or waits just below it (hidden).
    const int y = isSliding() ? m_body->y() : (isVisible() && !m_closing ? 0 : height());
    m_body->setGeometry(0, y, width(), height());
}

bool TVKActivityWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) placePane();
    // The event is only watched here, not consumed, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TVKActivityWindowController::slideBody(double from, double to, bool showing) {
    // Both are stopped because a show may interrupt a hide and the reverse; two running animations
    // would both move the body.
    m_showAnimation->stop();
    m_hideAnimation->stop();
    m_slideFrom = from;
    m_slideTo = to;
    m_body->move(0, int(from));
    (showing ? m_showAnimation : m_hideAnimation)->start();
}

void TVKActivityWindowController::showPane() {
    // Cleared before anything else, so that the end handler of a hide still under way does not
    // hide the pane.
    m_closing = false;
    if (!m_rectBlock) {
        QWidget::show();
        raise();
        return;
    }
    const bool wasVisible = isVisible();
    // Placed before the start position is read, since a hidden body starts at height(), which must
    // already be the new one. In a pane 200 high, a hide interrupted at 80 turns back from 80,
    // while a fresh opening starts at 200.
    placePane();
    // From wherever a hide left the body, else from just below the visible area.
    const double from = wasVisible ? m_body->y() : height();
    m_body->setGeometry(0, int(from), width(), height());
    QWidget::show();
    raise();
    // The token is checked because showPane() may be called while the pane is open; a second
    // observer would reload the list twice for each change.
    if (m_context && !m_contextToken.isActive())
        m_contextToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_context.get(),
            [this](const platform::Notification& notification) { reloadErrors(notification); });
    // Changes made while the pane was closed were not observed, so the list is read afresh at each
    // opening.
    reloadTable();
    slideBody(from, 0, true);
}

void TVKActivityWindowController::hidePane() {
    if (!isVisible()) return;
    // Set before the slide: resizeEvent() then no longer treats the pane as open, and the end
    // handler knows that the hide still holds.
    m_closing = true;
    // The list stops following the context as soon as the slide begins, not when it ends.
    m_contextToken.reset();
    slideBody(m_body->y(), height(), false);
}

void TVKActivityWindowController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    // The list is left alone here, for its rows are read from the context and not from the
    // account; only dates and buttons depend on the account.
    m_account = account;
    observeAccountDates();
    updateDownloadMessages();
    updateCanDownload();
}

void TVKActivityWindowController::observeAccountDates() {
    // Clearing first ends the observation of the previous account, also when the new one is null.
    m_dateObservations.clear();
    if (!m_account) return;
    for (const QString& key :
         {QStringLiteral("salesDownloadDate"), QStringLiteral("rankingDownloadDate"), QStringLiteral("reviewDownloadDate")})
        m_dateObservations.push_back(m_account->observeKey(key, [this](const QString&) { updateDownloadMessages(); }));
}

void TVKActivityWindowController::updateDownloadMessages() {
    // One reading of the clock serves all three rows, so their texts refer to the same moment.
    const platform::Date now = platform::Clock::current().now();
    // Without an account each date is a default Date, and kx_lastDownloadText() supplies the text
    // for that as well.
    const platform::Date dates[3] = {m_account ? m_account->salesDownloadDate() : platform::Date(),
                                     m_account ? m_account->rankingDownloadDate() : platform::Date(),
                                     m_account ? m_account->reviewDownloadDate() : platform::Date()};
    for (int kind = 0; kind < 3; ++kind) {
        m_statusTexts[kind] = kx_lastDownloadText(dates[kind], now);
        // The label is touched only when its text differs, which spares a repaint when one date
        // changes and the other two do not.
        if (m_rowViews[kind].status->text() != m_statusTexts[kind]) m_rowViews[kind].status->setText(m_statusTexts[kind]);
    }
}

QString TVKActivityWindowController::statusText(KXActivityKind kind) const { return m_statusTexts[int(kind)]; }

void TVKActivityWindowController::updateProgress(const std::shared_ptr<TVKDownloadProgress>& progress) {
    m_downloadInProgress = progress && progress->isDownloading();
    const auto states = kx_activityRowStates(progress.get());
    for (int kind = 0; kind < 3; ++kind) {
        const KXActivityRowState& state = states[kind];
        TVKActivityButton* button = m_rowViews[kind].button;
        // Read before setInProgress() changes it: setProgress() is told whether the button was
        // already showing progress before this update.
        const bool showedProgress = button->inProgress();
        button->setInProgress(state.inProgress);
        button->setIndeterminateProgress(state.indeterminate);
        m_rowViews[kind].cancel->setVisible(state.cancelVisible);
        if (state.running) button->setProgress(progress->currentRatio(), showedProgress);
    }
    // Follows m_downloadInProgress, set above, because a running download is one of the three
    // things canDownload() weighs.
    updateCanDownload();
}

bool TVKActivityWindowController::canDownload() const {
    return kx_activityCanDownload(m_downloadInProgress, m_account != nullptr,
                                  m_activeTarvekAccount && m_activeTarvekAccount->loggedIn());
}

void TVKActivityWindowController::updateCanDownload() {
    // One answer serves all three buttons: they are enabled or disabled together, whichever kind
    // of download is running.
    const bool can = canDownload();
    for (const RowViews& views : m_rowViews) views.button->setEnabled(can);
}

void TVKActivityWindowController::updateActiveTarvekAccount() {
    // Looked up again on each change of the active account; without a context there is none, which
    // canDownload() counts as not logged in.
    m_activeTarvekAccount = m_context ? TVKTarvekAccount::sharedAccountForContext(m_context) : nullptr;
    updateCanDownload();
}

// Downloads are started through the shared commands, while the cancel methods below speak to the
// import manager directly. Without the service in question a click does nothing.
void TVKActivityWindowController::downloadReports() {
    if (m_services.commands) m_services.commands->downloadReports();
}
void TVKActivityWindowController::downloadRankings() {
    if (m_services.commands) m_services.commands->downloadRankings();
}
void TVKActivityWindowController::downloadReviews() {
    if (m_services.commands) m_services.commands->downloadReviews();
}
void TVKActivityWindowController::cancelReportDownload() {
    // Reports are cancelled as the import manager's account download; rankings and reviews have
    // calls of their own.
    if (m_services.importManager) m_services.importManager->cancelAccountDownload();
}
void TVKActivityWindowController::cancelRankingDownload() {
    if (m_services.importManager) m_services.importManager->cancelRankingDownload();
}
void TVKActivityWindowController::cancelReviewDownload() {
    if (m_services.importManager) m_services.importManager->cancelReviewDownload();
}

void TVKActivityWindowController::loadNews() { reloadTable(); }

void TVKActivityWindowController::loadNewsFromServer() {
    const auto service = m_services.remotes ? m_services.remotes->service() : nullptr;
    if (!service || !m_context) return;
    // The reply may come after the pane is gone. The guarded pointer turns null then, and the
    // reply is dropped before any member is used.
    QPointer<TVKActivityWindowController> self(this);
    service->loadNews(TVKTarvekAccount::sharedAccountForContext(m_context),
                      [self](bool success, const QJsonValue& result, const platform::Error&) {
                          // A failed request leaves the stored news as they are.
                          if (!self || !success) return;
                          const QVariantList items = result.toObject().value(QStringLiteral("news")).toArray().toVariantList();
                          TVKNewsItem::saveUpdatedNewsItems(items, self->m_context);
                          // The reload is asked for here because reloadErrors() reacts only to
                          // user notifications, so saved news items would not refresh the list by
                          // themselves.
                          self->loadNews();
                      });
}

void TVKActivityWindowController::reloadErrors(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change) return;
    // One user notification among the inserted, deleted or updated objects is enough; the list is
    // rebuilt whole, so the search ends at the first.
    for (const auto* list : {&change->inserted, &change->deleted, &change->updated})
        for (const auto& object : *list)
            if (std::dynamic_pointer_cast<TVKUserNotification>(object)) {
                reloadTable();
                return;
            }
}

void TVKActivityWindowController::reloadTable() {
    // Row r of the table shows m_rows.at(r), and openNewsLink() relies on that. Both are therefore
    // replaced together here.
    m_rows = kx_activityListRows(kx_userNotificationRows(m_context), kx_newsRows(m_context));
    m_table->setRowCount(0);  // drops the old rows' views
    m_table->setRowCount(int(m_rows.size()));
    const QFont font = newsTextFont();
    for (int r = 0; r < m_rows.size(); ++r) {
        m_table->setCellWidget(r, 0, makeRowView(m_rows.at(r), r == 0));
        m_table->setRowHeight(r, kx_activityRowHeight(m_rows.at(r), font));
    }
}

QWidget* TVKActivityWindowController::makeRowView(const KXActivityListRow& row, bool firstRow) {
    auto* view = new QWidget;
    view->setObjectName(row.identifier());
    if (row.kind == KXActivityListRow::Kind::Header) {
        auto* title = styledLabel(QStringLiteral("activityPaneTitle"), view);
        title->setText(row.title);
        // The first level with the downloads' title beside the list; a later one sits
        // on its rows, with the space above parting it from the part before.
        title->setAlignment(Qt::AlignLeft | (firstRow ? Qt::AlignTop : Qt::AlignBottom));
        if (!firstRow) title->setContentsMargins(0, 0, 0, 4);
        auto* layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, kRowInset, 0);
        layout->addWidget(title);
        return view;
    }
    const bool news = row.kind == KXActivityListRow::Kind::News;
    // The text column has the width the row's height was measured at; the date sits
    // at its right, beside the text rather than at the far edge of a wide window.
    auto* outer = new QHBoxLayout(view);
    outer->setContentsMargins(0, 4, kRowInset, 0);
    auto* content = new QWidget(view);
    // The title line with button and date spans both widths, while the text below keeps to
    // kActivityNewsTextWidth.
    content->setFixedWidth(kActivityNewsTextWidth + kActivityDateWidth);
    outer->addWidget(content);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* title = styledLabel(QStringLiteral("activityPaneNewsTitleText"), content);
    title->setText(row.title);
    title->setAccessibleName(QStringLiteral("Title"));
    // With its width ignored, a long title is cut off and does not push the button and the date
    // out of the fixed column.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    top->addWidget(title, 1);
    if (news && !row.link.isEmpty()) {
        auto* open = new SilkButton(tr("More"), content);
        open->setAccessibleName(QStringLiteral("Open Link"));
        open->setStyle(2);
        open->setFontSize(10);
        open->setFixedSize(48, 18);
        // The button is passed instead of a row number; openNewsLink() finds the row from where
        // the button sits in the table.
        connect(open, &QAbstractButton::clicked, this, [this, open] { openNewsLink(open); });
        top->addWidget(open);
    }
    auto* date = styledLabel(news ? QStringLiteral("activityPaneDate") : QStringLiteral("activityPaneIssueTime"), content);
    date->setText(Formatters::shortDateFormatter().stringFromDate(row.date));
    top->addWidget(date);
    layout->addLayout(top);
    auto* text = styledLabel(QStringLiteral("activityPaneNewsText"), content);
    text->setText(row.text);
    text->setAccessibleName(QStringLiteral("Text"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The wrapping width has to match the one the row height was worked out for, or lines would be
    // lost at the bottom.
    text->setFixedWidth(kActivityNewsTextWidth);
    layout->addWidget(text, 1);
    return view;
}

void TVKActivityWindowController::openNewsLink(QWidget* sender) {
    int found = -1;
    for (int r = 0; r < m_table->rowCount() && found < 0; ++r) {
        QWidget* cell = m_table->cellWidget(r, 0);
        // The sender is normally a button deep inside the cell's widget, so ancestors count as
        // well as the cell itself. A null sender matches nothing.
        if (cell && sender && (cell == sender || cell->isAncestorOf(sender))) found = r;
    }
    if (found < 0 || found >= m_rows.size()) return;
    // Strict parsing makes a malformed link an invalid URL where the tolerant mode would try to
    // repair it. What is left must still pass kx_isOpenableLink() before it is opened.
    const QUrl url(m_rows.at(found).link, QUrl::StrictMode);
    if (kx_isOpenableLink(url) && m_openLink) m_openLink(url);
}
