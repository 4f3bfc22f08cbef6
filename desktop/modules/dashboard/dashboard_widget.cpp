/*
 * Draws one product tile and turns clicks, menu choices and notifications into commands on its
 * product. Data comes down from a single entry: its first two rows fill fixed cells, the rows
 * after them become pages, and painting reads only what was stored by the last reload. The header,
 * cells and pages let the mouse through, so a double-click reaches the frame view, which decides
 * whether it zooms. The model, services and navigator are set after construction and tested before
 * use, so a command lacking one does nothing or goes without it. The zoom overlay lives outside
 * the tile's own widget tree, so it is closed explicitly.
 */
#include "desktop/modules/dashboard/dashboard_widget.h"

#include "desktop/modules/dashboard/dashboard_zoom.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "desktop/kit/accessible_views.h"
#include "desktop/kit/paging_scroll_view.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/shell/icon_choice.h"
#include "desktop/shell/module.h"
#include "desktop/shell/shell_notifications.h"
#include "desktop/support/view_helpers.h"

#include "common/model/tvk_product.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/bundle_images.h"
#include "platform/foundation/user_defaults.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolButton>

using namespace tvk_widget_keys;

namespace {

// A key with no style gives a default TextStyle without a font, which is why the callers fall back
// to the painter's font.
TextStyle styleNamed(const char* key) {
    return TVKColorList::sharedColorList().fontAttributesForKey(QString::fromLatin1(key)).value_or(TextStyle());
}

// The fonts of the styles are made for wide tiles: a long text is shrunk to fit.
void drawFitted(QPainter& painter, TextStyle style, const QRectF& rect, const QString& text) {
    // Shrinks one pixel at a time and stops at 9, so a 12-pixel font takes at most three steps;
    // text still too wide then ends in an ellipsis. A font sized in points reports a pixel size of
    // -1, skips the loop and is only elided. The style is a copy, so the smaller font does not
    // reach the next drawing.
    QFont font = style.font.value_or(painter.font());
    while (font.pixelSize() > 9 && QFontMetricsF(font).horizontalAdvance(text) > rect.width())
        font.setPixelSize(font.pixelSize() - 1);
    style.font = font;
    style.draw(painter, rect, QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
}

// A figure row of the table: the value over its title, right-aligned.
// A reader hears the figure's title as its name and the figure as its value.
class FigureCell : public QWidget, public TVKAccessibleView {
public:
    // The style keys are kept as bare pointers, so they must outlive the cell; the string literals
    // passed by the tile's constructor do.
    FigureCell(const char* valueStyle, const char* titleStyle, QWidget* parent)
        : QWidget(parent), m_valueStyle(valueStyle), m_titleStyle(titleStyle) {
        // Lets presses through to the frame view behind, so a double-click on a figure still
        // zooms.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        tvk_installAccessibleViews();
    }
    QString accessibleText() const override { return m_row.value(kTitle).toString(); }
    QString accessibleValue() const override { return text(); }
    void setRow(const QVariantMap& row) {
        m_row = row;
        update();
    }
    QString text() const { return m_row.value(kValue).toString(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The title takes the lowest 16 pixels and the value the rest. In the 60-high first row
        // the inner area runs from 2 to 56, so the value has 2 to 40 and the title 40 to 56.
        const QRectF r = QRectF(rect()).adjusted(8, 2, -14, -4);
        const double titleHeight = 16;
        drawFitted(painter, styleNamed(m_valueStyle), QRectF(r.x(), r.y(), r.width(), r.height() - titleHeight),
                   m_row.value(kValue).toString());
        drawFitted(painter, styleNamed(m_titleStyle), QRectF(r.x(), r.bottom() - titleHeight, r.width(), titleHeight),
                   m_row.value(kTitle).toString().toUpper());
    }

private:
    const char* m_valueStyle;
    const char* m_titleStyle;
    QVariantMap m_row;
};

// The band across the frame's top: the product's icon (which reaches below it) and
// its name.
class WidgetHeader : public QWidget {
public:
    // The header is raised above the rows and overlaps them, so it must not take the mouse: a
    // double-click on the icon has to reach the frame view.
    explicit WidgetHeader(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setProduct(const std::shared_ptr<TVKProduct>& product) {
        m_product = product;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // With no product, as before the first entry or after a null one, the band stays empty.
        if (!m_product) return;
        const QRectF iconRect(6, 6, 72, 72);
        const QImage icon =
            tvk_imageWithAppIconMaskForSize(m_product->icon(), iconRect.size(), m_product->isIosApp(), silkTargetRatio(painter));
        // The shadow goes down first, two pixels lower than the icon, so that only its lower edge
        // shows. Saving and restoring keeps its brush and missing pen away from what follows.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 70));
        painter.drawRoundedRect(iconRect.translated(0, 2), 13, 13);
        painter.restore();
        painter.drawImage(iconRect, icon);
        TextStyle title = styleNamed("dashboardWidgetTitleText");
        title.alignment = Qt::AlignRight | Qt::AlignVCenter;
        // The icon ends at 78, so the name starts at 86. In a 240-wide header it gets 240 - 78 -
        // 40 = 122 pixels and ends at 208, just short of the command button, which starts at 210.
        drawFitted(painter, title, QRectF(iconRect.right() + 8, 4, width() - iconRect.right() - 40, 26),
                   m_product->nameToDisplay());
    }

private:
    std::shared_ptr<TVKProduct> m_product;
};

}  // namespace

// --- TVKWidgetView ---

TVKWidgetView::TVKWidgetView(QWidget* parent) : QWidget(parent) {}

void TVKWidgetView::setInsetMargin(double margin) {
    m_insetMargin = margin;
    update();
}

// Painting, hit testing and the tile's layout all measure from this rectangle. A 270 x 290 view
// with the default margin of 15 gives a frame at (15, 15), 240 wide and 260 high.
QRectF TVKWidgetView::frameRect() const {
    return QRectF(rect()).adjusted(m_insetMargin, m_insetMargin, -m_insetMargin, -m_insetMargin);
}

// The icon rises slightly above the frame (its top is at 11, the frame's at 15), and the corner
// square takes in that part too. With the default margin (5, 50) counts through the square, while
// (5, 200) lies in the margin below it and does not.
bool TVKWidgetView::countsForDoubleClick(const QPointF& point) const {
    return frameRect().contains(point) || QRectF(0, 0, kZoomSquare, kZoomSquare).contains(point);
}

void TVKWidgetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = frameRect();
    // The band heights come from the edge images, so other artwork moves the bands, and the white
    // body fills whatever lies between them.
    const double headerHeight = platform::bundleImageSize(QStringLiteral("widget_topEdgeFill")).height();
    const double footerHeight = platform::bundleImageSize(QStringLiteral("widget_bottomEdgeFill")).height();
    const QRectF header(r.x(), r.y(), r.width(), headerHeight);
    tvk_drawThreePartImage(painter, header, QStringLiteral("widget_topLeftCorner"), QStringLiteral("widget_topEdgeFill"),
                           QStringLiteral("widget_topRightCorner"));
    // The clip keeps the highlight inside the band's rounded corners; it is undone before the
    // footer and body are drawn, which would otherwise be cut to the header.
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(header, 14, 14);
    painter.setClipPath(clip);
    kxf_drawHighlightInRect(painter, header);
    painter.restore();
    const QRectF footer(r.x(), r.bottom() - footerHeight, r.width(), footerHeight);
    tvk_drawThreePartImage(painter, footer, QStringLiteral("widget_bottomLeftCorner"), QStringLiteral("widget_bottomEdgeFill"),
                           QStringLiteral("widget_bottomRightCorner"));
    painter.fillRect(QRectF(r.x(), header.bottom(), r.width(), footer.top() - header.bottom()), Qt::white);
}

// Other clicks do nothing and go no further.
void TVKWidgetView::mousePressEvent(QMouseEvent* event) { event->accept(); }

// Accepted even when the point does not count, so a double-click in the margin is not passed on to
// the parent.
void TVKWidgetView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (countsForDoubleClick(event->position()) && m_doubleClickAction) m_doubleClickAction();
}

// --- TVKWidgetDataViewController ---

TVKWidgetDataViewController::TVKWidgetDataViewController(int type, const QVariantMap& value, QWidget* parent)
    : QWidget(parent), m_type(type), m_value(value) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    tvk_installAccessibleViews();
}

QString TVKWidgetDataViewController::accessibleText() const { return m_value.value(kTitle).toString(); }

// Type 1 holds plain text; other types hold a map, and an empty or absent one reads as not ranked.
// Blank parts are dropped before joining, so no separator stands alone: rank 12, change "+3",
// category "Games" and no country read "#12 · +3 · Games".
QString TVKWidgetDataViewController::accessibleValue() const {
    if (m_type == 1) return m_value.value(kValue).toString();
    const QVariantMap ranking = m_value.value(kValue).toMap();
    if (ranking.isEmpty()) return QCoreApplication::translate("TVKWidgetDataViewController", "Not Ranked");
    return QStringList{QStringLiteral("#%1").arg(ranking.value(kRank).toLongLong()), ranking.value(kChangeToDisplay).toString(),
                       ranking.value(kCategoryName).toString(), ranking.value(kStoreFrontName).toString()}
        .filter(QRegularExpression(QStringLiteral("\\S")))
        .join(QStringLiteral(" · "));
}

QString TVKWidgetDataViewController::nibNameForType(int type) {
    if (type == 0) return QStringLiteral("AccountDashboardRankingView");
    if (type == 1) return QStringLiteral("AccountDashboardDownloadView");
    return QString();
}

// The value stays as it is but is now read in the new type's shape, so give a matching one with
// setWidgetValue: text for type 1, a ranking map for type 0.
void TVKWidgetDataViewController::setType(int type) {
    m_type = type;
    update();
}

void TVKWidgetDataViewController::setWidgetValue(const QVariantMap& value) {
    m_value = value;
    update();
}

void TVKWidgetDataViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = QRectF(rect()).adjusted(10, 8, -10, -2);
    const QString title = m_value.value(kTitle).toString().toUpper();
    if (m_type == 1) {
        TextStyle value = styleNamed("accountDashboardCurrentRankText");
        drawFitted(painter, value, QRectF(r.x(), r.y(), r.width(), 30), m_value.value(kValue).toString());
        drawFitted(painter, styleNamed("accountDashboardRankTitleText"), QRectF(r.x(), r.y() + 30, r.width(), 16), title);
        return;
    }
    // A value that is not a map converts to an empty one, so it takes the not-ranked branch as
    // well.
    const QVariantMap ranking = m_value.value(kValue).toMap();
    if (ranking.isEmpty()) {
        drawFitted(painter, styleNamed("accountDashboardNotRankedText"), QRectF(r.x(), r.y(), r.width(), 30),
                   QCoreApplication::translate("TVKWidgetDataViewController", "Not Ranked"));
        drawFitted(painter, styleNamed("accountDashboardRankTitleText"), QRectF(r.x(), r.y() + 30, r.width(), 16), title);
        return;
    }
    // The rank with its change, then where: category and country.
    const QString change = ranking.value(kChangeToDisplay).toString();
    const QString rank = QStringLiteral("#%1").arg(ranking.value(kRank).toLongLong());
    TextStyle rankStyle = styleNamed("accountDashboardCurrentRankText");
    const QFont rankFont = rankStyle.font.value_or(painter.font());
    const double rankWidth = QFontMetricsF(rankFont).horizontalAdvance(rank);
    TextStyle changeStyle = styleNamed("accountDashboardRankSubtitleText");
    // The gap of 6 counts as part of the change's width, so rank and change are centred as one
    // block. A rank 40 wide with a change 20 wide makes 66: it starts 33 left of the centre, and
    // the change follows at 46 from that start. Without a change the rank is centred alone.
    const double changeWidth =
        change.isEmpty() ? 0 : QFontMetricsF(changeStyle.font.value_or(painter.font())).horizontalAdvance(change) + 6;
    const double left = r.center().x() - (rankWidth + changeWidth) / 2;
    // The position is already worked out, so the style's own alignment is overridden; centring
    // again inside the rectangle would shift the text.
    rankStyle.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    rankStyle.draw(painter, QRectF(left, r.y(), rankWidth + 2, 30), rank);
    if (!change.isEmpty()) {
        changeStyle.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        changeStyle.draw(painter, QRectF(left + rankWidth + 6, r.y() + 4, changeWidth, 26), change);
    }
    const QString where = QStringList{ranking.value(kCategoryName).toString(), ranking.value(kStoreFrontName).toString()}
                              .filter(QRegularExpression(QStringLiteral("\\S")))
                              .join(QStringLiteral(" · "));
    // The title is the fallback when neither category nor country has visible text, so the lower
    // line is not left blank.
    drawFitted(painter, styleNamed("accountDashboardRankSubtitleText"), QRectF(r.x(), r.y() + 30, r.width(), 16),
               where.isEmpty() ? title : where.toUpper());
}

// --- TVKAccountDashboardWidgetController ---

TVKAccountDashboardWidgetController::TVKAccountDashboardWidgetController(platform::UserDefaults* defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults) {
    setFixedSize(kWidth, kHeight);
    m_widgetView = new TVKWidgetView(this);
    m_widgetView->setAccessibleName(QStringLiteral("Product Widget"));
    m_header = new WidgetHeader(m_widgetView);
    m_rows[0] = new FigureCell("accountDashboardYesterdayText", "accountDashboardYesterdayTitleText", m_widgetView);
    m_rows[1] = new FigureCell("accountDashboardTotalText", "accountDashboardTotalTitleText", m_widgetView);
    m_paging = new TVKPagingScrollView(m_widgetView);
    if (m_defaults) m_paging->setUserDefaults(m_defaults);
    m_commands = new QToolButton(m_widgetView);
    m_commands->setAccessibleName(QStringLiteral("Configure"));
    m_commands->setText(QStringLiteral("⚙"));
    m_commands->setAutoRaise(true);
    // Tab reaches the button; its ring shows where the keyboard is.
    m_commands->setFocusPolicy(Qt::TabFocus);
    m_commands->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; font-size: 14px; }"
                       "QToolButton:focus { border: 2px solid #3b99fc; border-radius: 4px; }"));
    connect(m_commands, &QToolButton::clicked, this,
            [this] { showCommandMenu(m_commands->mapToGlobal(QPoint(0, m_commands->height()))); });
    // Both callbacks below hold a guarded pointer, so they do nothing once the tile is gone.
    QPointer<TVKAccountDashboardWidgetController> self(this);
    m_widgetView->setDoubleClickAction([self] {
        if (self) self->zoomInOnApp();
    });
    // The observer lasts as long as its token is kept. Each notification reads the current entry
    // again, so rows changed in place appear without a new setRepresentedObject.
    m_updatedToken = platform::NotificationCenter::defaultCenter().addObserver(TVKDashboardUpdatedNotification,
                                                                               [self](const platform::Notification&) {
                                                                                   if (self) self->reloadTable();
                                                                               });
    // Places the children at once, without waiting for the first resize event.
    layoutChildren();
}

TVKAccountDashboardWidgetController::~TVKAccountDashboardWidgetController() {
    // The pop-over may be what is closing now: its controller goes once that is over.
    if (m_productConfigController) m_productConfigController.release()->deleteLater();
    // The observers go first, so neither is still registered while the overlay closes. The overlay
    // is a child of the dashboard's container, not of this tile, and would stay on screen if it
    // were not closed here; the zoom controller, a member, still exists at this point.
    m_updatedToken = {};
    m_zoomObserver = {};
    if (m_zoomViewHost) m_zoomViewHost->cleanupAndClose();
}

QString TVKAccountDashboardWidgetController::viewNameForRow(int row) {
    static const char* const names[] = {"TVKYesterdaysSalesCellView", "TVKSalesTotalCellView", "TVKPagingTableCell"};
    return row >= 0 && row < 3 ? QString::fromLatin1(names[row]) : QString();
}

// A row outside 0 to 2 takes no height; the three real rows add up to 191.
int TVKAccountDashboardWidgetController::heightOfRow(int row) { return row >= 0 && row < 3 ? kRowHeights[row] : 0; }

void TVKAccountDashboardWidgetController::layoutChildren() {
    m_widgetView->setGeometry(rect());
    const QRectF frame = m_widgetView->frameRect();
    const double headerHeight = platform::bundleImageSize(QStringLiteral("widget_topEdgeFill")).height();
    // Starts 10 above the frame and is 100 high, so the whole icon (6 to 78 inside the header)
    // fits even though it reaches below the band.
    m_header->setGeometry(QRectF(frame.x(), frame.y() - 10, frame.width(), 100).toRect());
    m_commands->setGeometry(int(frame.right()) - 30, int(frame.y()) + 4, 24, 22);
    double y = frame.y() + headerHeight + 2;
    // The first row stands right of the icon, which reaches into it.
    m_rows[0]->setGeometry(QRectF(frame.x() + 80, y, frame.width() - 80, heightOfRow(0)).toRect());
    y += heightOfRow(0);
    m_rows[1]->setGeometry(QRectF(frame.x(), y, frame.width(), heightOfRow(1)).toRect());
    y += heightOfRow(1);
    m_paging->setGeometry(QRectF(frame.x() + 4, y, frame.width() - 8, heightOfRow(2)).toRect());
    // The order matters: the header must lie over the first row for the icon to show whole, and
    // the button, raised last, over the header.
    m_header->raise();
    m_commands->raise();
}

void TVKAccountDashboardWidgetController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// A null entry is allowed and clears the tile: no product, empty cells, no pages.
void TVKAccountDashboardWidgetController::setRepresentedObject(const TVKDashboardEntryPtr& entry) {
    m_entry = entry;
    reloadTable();
}

void TVKAccountDashboardWidgetController::reloadTable() {
    const TVKWidgetRows rows = widgetData();
    // These casts rely on the constructor, which puts just these classes, local to this file, into
    // the plain QWidget members. With fewer than two rows, value() gives an empty map and the cell
    // draws no text.
    static_cast<WidgetHeader*>(m_header)->setProduct(product());
    static_cast<FigureCell*>(m_rows[0])->setRow(rows.value(0));
    static_cast<FigureCell*>(m_rows[1])->setRow(rows.value(1));
    populatePagingCell();
    const auto p = product();
    setAccessibleName(p ? p->nameToDisplay() : QString());
}

void TVKAccountDashboardWidgetController::populatePagingCell() {
    const TVKWidgetRows rows = widgetData();
    // Pages start at the third row: five rows give three pages. The bound keeps the start within
    // the list, so one row or none gives no pages.
    const TVKWidgetRows pages = rows.mid(std::min<qsizetype>(2, rows.size()));
    // Pages are reused only when the count matches, every page still exists and each has the type
    // its row needs. The guarded pointers turn null when a page is deleted elsewhere, which forces
    // a rebuild.
    bool sameShape = pages.size() == m_pages.size();
    for (qsizetype i = 0; sameShape && i < pages.size(); ++i)
        sameShape = m_pages[i] && m_pages[i]->type() == (pages[i].value(kIsRankingData).toBool() ? 0 : 1);
    if (sameShape) {
        // The same pages with new values: no page is made again, the page shown stays.
        for (qsizetype i = 0; i < pages.size(); ++i) m_pages[i]->setWidgetValue(pages[i]);
    } else {
        // The old pages leave the paging view before the list forgets them, and the new ones enter
        // both in the same order, because the reuse above matches page and row by index.
        m_paging->removeAllPages();
        m_pages.clear();
        for (const QVariantMap& row : pages) {
            auto* page = new TVKWidgetDataViewController(row.value(kIsRankingData).toBool() ? 0 : 1, row);
            m_pages << page;
            m_paging->addPage(page);
        }
    }
    // The page last shown for this product comes back.
    const auto p = product();
    const QString name = p ? QStringLiteral("AccountPagingView-%1").arg(p->objectId().uriRepresentation()) : QString();
    // Runs after the pages are in place, since the remembered page can only be shown once it
    // exists. A rebuild sets the same name again for that reason; a plain refresh skips it and
    // leaves the reader on the current page.
    if (!sameShape || name != m_paging->autosaveName()) m_paging->setAutosaveName(name);
}

// The model makes the change; without one, or once it has been deleted, nothing happens.
void TVKAccountDashboardWidgetController::setPinned(bool pinned) {
    if (m_model) m_model->setPinned(product(), pinned, this);
}

void TVKAccountDashboardWidgetController::pinToDashboard() { setPinned(true); }
void TVKAccountDashboardWidgetController::unpinFromDashboard() { setPinned(false); }

// The file may be chosen after the tile is gone, so the answer passes through a guarded pointer.
void TVKAccountDashboardWidgetController::chooseIcon() {
    QPointer<TVKAccountDashboardWidgetController> self(this);
    icon_choice::browseForIcon([self](const QString& path) {
        if (self) self->storeIconFromFile(path);
    });
}

// False means nothing was handed to the model: no product, no model or no usable image. True says
// only that the image was passed on, not that the save succeeded.
bool TVKAccountDashboardWidgetController::storeIconFromFile(const QString& path) {
    const auto p = product();
    if (!p || !m_model) return false;
    const auto bytes = icon_choice::iconDataFromFile(path, m_alerts, this);
    if (!bytes) return false;
    QPointer<TVKAccountDashboardWidgetController> self(this);
    // The table is reloaded right after the hand-over and again when the model calls back, so the
    // icon shown follows the product at both moments.
    m_model->setIconData(p, *bytes, this, [self] {
        if (self) self->reloadTable();
    });
    reloadTable();
    return true;
}

void TVKAccountDashboardWidgetController::switchToAnalysis() {
    const auto p = product();
    if (p && m_navigator) m_navigator->showProducts({p->objectId()});
}

void TVKAccountDashboardWidgetController::zoomInOnApp() {
    const auto p = product();
    // The nearest scroll area above the tile marks the grid, and its parent becomes the overlay's.
    // Placed inside the scrolled content, the overlay would move with the tiles.
    QWidget* scroll = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("QAbstractScrollArea")) {
            scroll = w;
            break;
        }
    QWidget* container = scroll ? scroll->parentWidget() : nullptr;
    // Checked before anything is closed, so a call that cannot zoom leaves an open zoom alone.
    if (!p || !container || !m_services) return;
    // One zoom per tile: the earlier overlay is told to close and its observer dropped before the
    // new ones are stored. Assigning the new controller further down destroys the old one, so this
    // has to come first.
    if (m_zoomViewHost) m_zoomViewHost->cleanupAndClose();
    m_zoomObserver = {};
    auto* host = new TVKDashboardZoomView(container);
    host->setDuration(m_zoomDuration);
    host->show();
    host->raise();
    m_zoomViewHost = host;
    m_zoomController = std::make_unique<TVKAccountDashboardZoomController>(p, *m_services);
    QPointer<TVKDashboardZoomView> overlay(host);
    QPointer<TVKWidgetView> frame(m_widgetView);
    // The callback below uses this raw pointer and is given to that same controller, while the
    // overlay and the frame can vanish on their own and are therefore guarded.
    TVKAccountDashboardZoomController* controller = m_zoomController.get();
    // The flip starts once the panel has its graphs.
    controller->setDataLoadedCallback([overlay, frame, controller] {
        if (overlay && frame) overlay->flipIntoView(controller->view(), frame);
    });
    QPointer<TVKAccountDashboardWidgetController> self(this);
    // Only module changes posted for this tile's window count, so switching modules in another
    // window leaves this zoom open.
    m_zoomObserver = platform::NotificationCenter::defaultCenter().addObserver(KXModuleChangedNotification, window(),
                                                                               [overlay](const platform::Notification&) {
                                                                                   if (overlay) overlay->close(false);
                                                                               });
    // Drops the module observer before closing, so a module change that comes later does not close
    // the same overlay a second time.
    controller->setCloseBlock([self, overlay] {
        if (self) self->m_zoomObserver = {};
        if (overlay) overlay->close(true);
    });
    // The returned view is not used here; the call comes last so that both callbacks are set
    // before the controller's view is first asked for.
    controller->view();
}

// Built anew on each call, so the first item follows the product's pinned state at that moment.
// Without a product there is no menu, and showCommandMenu then shows nothing.
QMenu* TVKAccountDashboardWidgetController::commandMenu() {
    const auto p = product();
    if (!p) return nullptr;
    auto* menu = new QMenu(this);
    if (p->pinned()) menu->addAction(tr("Unpin from Dashboard"), this, [this] { unpinFromDashboard(); });
    else menu->addAction(tr("Pin to Dashboard"), this, [this] { pinToDashboard(); });
    menu->addAction(tr("Choose Icon…"), this, [this] { chooseIcon(); });
    menu->addAction(tr("Configure…"), this, [this] { showProductConfigurationPopover(m_commands); });
    menu->addAction(tr("Show Analysis"), this, [this] { switchToAnalysis(); });
    menu->addAction(tr("Zoom"), this, [this] { zoomInOnApp(); });
    return menu;
}

void TVKAccountDashboardWidgetController::showCommandMenu(const QPoint& globalPosition) {
    // The menu is also a child of the tile, so without this owner each opening would leave one
    // more behind.
    std::unique_ptr<QMenu> menu(commandMenu());
    if (menu) menu->exec(globalPosition);
}

// The navigator, alerts, graph colour and competitor lookup are handed over on the first opening
// only, so they should be set on the tile before then. Without defaults or remote services the
// pop-over opens without the colour or the lookup.
void TVKAccountDashboardWidgetController::showProductConfigurationPopover(QWidget* sender) {
    if (!m_productConfigController) {
        // One per widget; it keeps the product it was given first.
        m_productConfigController = std::make_unique<TVKConfigureProductController>(m_alerts);
        m_productConfigController->setProduct(product());
        m_productConfigController->setNavigator(m_navigator);
        if (m_defaults) m_productConfigController->setPaletteColor(TVKColorList::currentGraphColors(*m_defaults).value(0));
        if (m_services && m_services->remotes)
            m_productConfigController->setCompetitorLookup(m_services->remotes->competitorLookup());
    }
    // The pop-over needs a control to hang from; a null sender falls back to the tile's own
    // button.
    if (!sender) sender = m_commands;
    m_productConfigController->showPopoverRelativeToRect(sender->rect(), sender, Qt::BottomEdge);
}

// Children that leave the event alone pass it up to here, so a right-click on the frame or a
// figure opens the same menu as the button, but at the pointer.
void TVKAccountDashboardWidgetController::contextMenuEvent(QContextMenuEvent* event) { showCommandMenu(event->globalPos()); }
