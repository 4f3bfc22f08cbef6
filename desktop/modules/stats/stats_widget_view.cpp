/*
 * Draws a card and arranges a title view, an optional content view and a share button on it. The
 * setters swap a view and then call layoutViews, which takes every position from the frame
 * functions; a resize goes the same way. Whether there is content decides both the title's font
 * size and its place, so a change of content restyles the title too. The background is painted
 * from a cache of finished images shared by all cards.
 */
#include "desktop/modules/stats/stats_widget_view.h"

#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/theme/theme.h"

#include "platform/foundation/bundle_images.h"

#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr double kFooterHeight = 24;
constexpr double kCornerRadius = 10;

QColor titleColor() { return QColor::fromRgbF(0.47f, 0.46f, 0.42f, 1); }

}  // namespace

TVKStatsWidgetView::TVKStatsWidgetView(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    m_titleField = new QLabel(this);
    m_titleField->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_titleField->setTextFormat(Qt::PlainText);
    // Set before updateTitleAttributes, which styles the label only while it is the current title
    // view.
    m_titleView = m_titleField;
    // This already runs layoutViews, at a time when m_shareButton is still null; hence the null
    // test there.
    updateTitleAttributes();

    auto* share = new QToolButton(this);
    share->setAccessibleName(QStringLiteral("Share"));
    share->setAutoRaise(true);
    const QSize size = platform::bundleImageSize(QStringLiteral("icon_stats_sharing"));
    share->setIcon(QIcon(QPixmap::fromImage(platform::bundleImage(QStringLiteral("icon_stats_sharing"), 2))));
    share->setIconSize(size);
    share->resize(size);
    share->setEnabled(false);
    share->hide();
    m_shareButton = share;
    layoutViews();
}

TVKStatsWidgetView::~TVKStatsWidgetView() = default;

// The text is stored even while a custom title view is in place, but it reaches the label only
// when the label is the title view.
void TVKStatsWidgetView::setTitle(const QString& title) {
    m_title = title;
    updateTitleAttributes();
}

// The built-in label is only hidden and stays a child, so m_titleField remains valid. A custom
// view leaves without a parent, and from then on whoever supplied it has to delete it.
void TVKStatsWidgetView::setTitleView(QWidget* view) {
    if (m_titleView == view) return;
    if (m_titleView) {
        if (m_titleView == m_titleField) {
            m_titleField->hide();
        } else {
            m_titleView->hide();
            m_titleView->setParent(nullptr);
        }
    }
    m_titleView = view;
    if (view) {
        // Changing the parent hides a widget, so show has to come after it.
        view->setParent(this);
        view->show();
    }
    layoutViews();
}

void TVKStatsWidgetView::setContentView(QWidget* view) {
    if (m_contentView == view) return;
    if (m_contentView) {
        QWidget* old = m_contentView;
        old->hide();
        // The deletion waits for the event loop, so a handler still running in the old view can
        // finish.
        if (old->parent() == this) old->deleteLater();
    }
    // Assigned before the title is updated, because titleFontSize and titleFrame both read it.
    m_contentView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    updateTitleAttributes();
    // Not redundant: updateTitleAttributes returns before its own layout when a custom title view
    // is set.
    layoutViews();
}

double TVKStatsWidgetView::titleFontSize() const { return m_contentView ? 16 : 18; }

void TVKStatsWidgetView::updateTitleAttributes() {
    // A custom title view is left alone.
    if (m_titleView != m_titleField) return;
    m_titleField->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue Medium"), titleFontSize()));
    QPalette palette = m_titleField->palette();
    palette.setColor(QPalette::WindowText, titleColor());
    m_titleField->setPalette(palette);
    m_titleField->setText(m_title);
    layoutViews();
}

// For the default 488 × 368 this is 4, 24, 480 × 312, so its lower edge is at 336, where the
// footer begins.
QRectF TVKStatsWidgetView::contentBounds() const {
    const double w = width(), h = height();
    return {4, kFooterHeight, w - 8, h - 56};
}

// Takes the title's 28 off the top: 4, 52, 480 × 284 at the default size, still ending at 336.
QRect TVKStatsWidgetView::contentFrame() const {
    const QRectF bounds = contentBounds();
    return QRectF(bounds.x(), bounds.y() + kTitleHeight, bounds.width(), bounds.height() - kTitleHeight).toRect();
}

// Only the built-in label moves to the middle of an empty card; a custom title view stays at the
// top with or without content.
QRect TVKStatsWidgetView::titleFrame() const {
    if (!m_contentView && m_titleView == m_titleField) {
        // Centred on the content's middle, then 12 higher.
        const QRectF bounds = contentBounds();
        // At the default height: 24 + 156 − 14 − 12 = 154.
        const double top = bounds.y() + bounds.height() / 2 - kTitleHeight / 2 - 12;
        return QRectF(bounds.x(), top, bounds.width(), kTitleHeight).toRect();
    }
    if (!m_titleView) return {};
    // The label spans the content's width; a custom view gets its preferred width, at most the
    // card view's. At 488 wide the centre is 243, so a view 200 wide starts at 143.
    const double width =
        m_titleView == m_titleField ? contentBounds().width() : std::min<double>(m_titleView->sizeHint().width(), this->width());
    const double centre = this->width() / 2.0 - 1;
    return QRectF(centre - width / 2, kTitleInset, width, kTitleHeight).toRect();
}

void TVKStatsWidgetView::layoutViews() {
    if (m_contentView) m_contentView->setGeometry(contentFrame());
    if (m_titleView) {
        m_titleView->setGeometry(titleFrame());
        // Keeps the title above the content view, whichever of the two was added last.
        m_titleView->raise();
    }
    if (m_shareButton) m_shareButton->move(width() - 17 - m_shareButton->width(), height() - 10 - m_shareButton->height());
}

void TVKStatsWidgetView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutViews();
}

namespace {

// The card's picture: the rounded card, its footer with the soft edge and the drop
// shadow. Every card of a size looks the same, so it is drawn once per size and
// pixel ratio and then only copied (the blurred shadows cost far more than a copy).
void drawCard(QPainter& painter, const QSizeF& size) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The strip left free at the sides and the bottom is where the shadow falls; without it the
    // image's edge would cut the shadow off.
    const QRectF card(4, 0, size.width() - 8, size.height() - 8);
    const QRectF footer(card.x(), card.bottom() - kFooterHeight, card.width(), kFooterHeight);
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);

    // One group, so the card casts a single shadow (downwards).
    tvk_makeTransparencyLayerWithBlock(
        painter,
        [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            // The black is only a mask. SourceIn keeps the later fills where the mask is opaque,
            // and the two together cover the whole card, so no black remains.
            p.fillPath(shape, Qt::black);
            // The fills keep to the card's rounded shape.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(footer, QColor::fromRgbF(0.92f, 0.92f, 0.92f, 1));
            p.fillRect(QRectF(card.x(), card.y(), card.width(), card.height() - kFooterHeight), Qt::white);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            // Only the shadow of a white line just above the footer reaches into it:
            // a soft dark edge along the footer's top.
            p.save();
            // The line is 1 thick and centred 0.5 above the footer, so it ends exactly at the
            // clip's edge: with the footer at 336 it covers 335 to 336. The line itself is cut
            // away and only its shadow shows.
            p.setClipRect(footer);
            tvk_makeTransparencyLayerWithBlock(
                p,
                [&](QPainter& line) {
                    line.setPen(QPen(Qt::white, 1));
                    line.drawLine(QPointF(footer.left(), footer.top() - 0.5), QPointF(footer.right(), footer.top() - 0.5));
                },
                SilkShadow{QColor(0, 0, 0, 255), 4, QPointF(0, 0)});
            p.restore();
        },
        SilkShadow{QColor::fromRgbF(0, 0, 0, 0.4f), 5, QPointF(0, 3)});
}

// The reference points into the hash, and a later insert may move the entry. Draw with it at once,
// as paintEvent does, and do not keep it.
const QImage& cardImage(const QSize& size, qreal ratio) {
    static QHash<QPair<QSize, qreal>, QImage> cache;
    const auto key = qMakePair(size, ratio);
    auto found = cache.find(key);
    if (found == cache.end()) {
        // 488 × 368 at a ratio of 2 makes 976 × 736 pixels. Setting the ratio on the image lets
        // drawCard work in logical units.
        QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // A new QImage has undefined pixels, and the area around the card must be clear.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawCard(painter, size);
        // Ended before the image is stored, because copying an image that is still being painted
        // on makes a deep copy.
        painter.end();
        found = cache.insert(key, image);
    }
    return *found;
}

}  // namespace

void TVKStatsWidgetView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), cardImage(size(), devicePixelRatioF()));
}
