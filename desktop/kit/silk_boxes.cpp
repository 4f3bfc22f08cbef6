/*
 * Paints rounded cards, title bands, rules and a splitter's divider directly with QPainter, and
 * lays out a bubble that folds and unfolds. The plain boxes draw from their current size and title
 * alone. The bubble holds its two children through guarded pointers and places them again when it
 * is resized or given another child. It only reports the frame it wants; once the owner applies
 * that, the resize moves the children.
 */
#include "desktop/kit/silk_boxes.h"

#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <cmath>

namespace {

// Leaves the painter with antialiasing on, no pen and the fill colour as its brush, so a caller
// that strokes an outline next has to set both pen and brush.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

}  // namespace

void SilkBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, rect(), 4, Qt::white);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(silkRgb(0.88, 0.88, 0.88), 1));
    // A 1-wide pen straddles its path, so the path runs half a pixel inside: 100 wide, it lies at
    // 0.5 and 99.5 and the stroke covers 0 to 1 and 99 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

SilkTitleBox::SilkTitleBox(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {}

void SilkTitleBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, QRectF(0, 0, width(), kBandHeight), cornerRadius(), tvk_titleBoxTitleBackgroundColor());
    // The band's colour is still the brush here; left in place, it would fill the whole box and
    // not just the top 52 pixels.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(silkRgb(0.88, 0.88, 0.88), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(), cornerRadius());
    if (!m_title.isEmpty()) {
        painter.setFont(silkFont("Helvetica Neue Medium", 14));
        painter.setPen(tvk_formContainerTitleColor());
        painter.drawText(QRectF(12, 0, std::max(0, width() - 24), kBandHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
}

SilkSearchBox::SilkSearchBox(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {}

void SilkSearchBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, rect(), 4, tvk_searchHeaderBackgroundColor());
    if (m_title.isEmpty()) return;
    const QFont font = silkFont("Helvetica Neue", 14);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The point is the text's baseline, so the ascent puts the top of the line at 0.
    painter.drawText(QPointF(width() / 2.0 - metrics.horizontalAdvance(m_title) / 2, metrics.ascent()), m_title);
}

void SilkRoundedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int style = m_highlightBox ? 3 : 0;
    if (m_headerColor) tvk_drawSilkHeaderInRect(painter, rect(), style, *m_headerColor, width());
    else tvk_drawSilkHeaderInRect(painter, rect(), style, width());
}

void SilkHorizontalRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, width(), 1), silkRgb(0.88, 0.88, 0.86));
}

void SilkHighlightBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, rect(), 4, silkRgb(0.92, 0.92, 0.91));
}

namespace {

class SilkSplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        if (orientation() == Qt::Horizontal) return;  // side-by-side panes: no divider drawing
        QPainter painter(this);
        const QRectF divider = rect();
        // Rounded down to fill one whole pixel row: a handle 11 high has its centre at 5.5 and the
        // line at 5.
        painter.fillRect(QRectF(0, std::floor(divider.center().y()), divider.width(), 1), silkRgb(0.81, 0.81, 0.81));
        const QImage grabber = silkImage("SplitviewGrabber", painter);
        const QSizeF size = grabber.deviceIndependentSize();
        painter.drawImage(QRectF(QPointF(std::floor(divider.center().x() - size.width() / 2),
                                         std::floor(divider.center().y() - size.height() / 2)),
                                 size),
                          grabber);
    }
};

}  // namespace

SilkSplitView::SilkSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setHandleWidth(dividerThickness());
}

int SilkSplitView::dividerThickness() const {
    if (orientation() == Qt::Horizontal) return style()->pixelMetric(QStyle::PM_SplitterWidth, nullptr, this);
    // The 2 leave a pixel above and below the centred grabber: a picture 10 high gives 12 and is
    // drawn from 1.
    return platform::bundleImageSize("SplitviewGrabber").height() + 2;
}

QSplitterHandle* SilkSplitView::createHandle() { return new SilkSplitterHandle(orientation(), this); }

SilkExpandableInfoView::SilkExpandableInfoView(QWidget* parent) : QWidget(parent) {}

void SilkExpandableInfoView::setAttachedView(QWidget* view) {
    m_attachedView = view;
    if (view && view->parentWidget() != this) {
        view->setParent(this);
        // setParent hides a widget, so it has to be shown again after the move.
        view->show();
    }
    layoutChildren();
    update();
}

void SilkExpandableInfoView::setContentsView(QWidget* view) {
    m_contentsView = view;
    if (view) {
        if (view->parentWidget() != this) view->setParent(this);
        view->setVisible(m_expanded);
    }
    layoutChildren();
    update();
}

void SilkExpandableInfoView::setExpanded(bool expanded) {
    m_expanded = expanded;
    update();
}

// In the parent's coordinates, like geometry(), and without changing anything. Unfolded, contents
// with a size hint 100 high and an attached view 40 high give 100 + 20 + 30 = 150; folded or
// without contents, the height is 25.
QRect SilkExpandableInfoView::expansionFrame() const {
    const QRect frame = geometry();
    const int attachedHeight = m_attachedView ? m_attachedView->height() : 0;
    if (m_expanded && m_contentsView) {
        const int height = m_contentsView->sizeHint().height() + attachedHeight / 2 + 30;
        return QRect(frame.x(), frame.y(), frame.width(), height);
    }
    return QRect(frame.x(), frame.y(), frame.width(), 25);
}

// The attached view sits at the origin, so an inset of half its height brings the top edge level
// with its middle. If it is 20 high, a 200 by 140 view has its outline at (14, 10), 172 by 120.
QRectF SilkExpandableInfoView::outlineRect() const {
    const double half = m_attachedView ? m_attachedView->height() / 2.0 : 0;
    return QRectF(rect()).adjusted(4 + half, half, -(4 + half), -half);
}

void SilkExpandableInfoView::layoutChildren() {
    if (m_attachedView) m_attachedView->setGeometry(QRect(QPoint(0, 0), m_attachedView->sizeHint().boundedTo(size())));
    if (m_contentsView) {
        // Centred, 25 in from the sides and at least 25 from the top and bottom.
        const int w = std::max(0, width() - 50);
        const int h = std::max(0, std::min(m_contentsView->sizeHint().height(), height() - 50));
        m_contentsView->setGeometry(25, (height() - h) / 2, w, h);
    }
}

void SilkExpandableInfoView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void SilkExpandableInfoView::paintEvent(QPaintEvent*) {
    if (!m_expanded) return;
    const QRectF outline = outlineRect();
    // An attached view as high as the whole view leaves an outline of height 0, with nothing to
    // stroke.
    if (!outline.isValid()) return;
    QPainter painter(this);
    // Everything but the attached view's place: its corner of the outline runs under it.
    QRegion clip(rect());
    if (m_attachedView) clip -= m_attachedView->geometry();
    painter.setClipRegion(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(silkRgb(0.81, 0.80, 0.78), 1));
    painter.drawRoundedRect(outline, 2, 2);
}
