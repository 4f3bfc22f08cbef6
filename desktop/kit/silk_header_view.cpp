/*
 * Draws a titled section that folds to its band, and a colour well. setCollapsed and setVisible
 * each choose a target height and pass it to animateHeightTo, whose steps reach the widget through
 * applyHeight. m_height is the height now and m_oldHeight the expanded one to come back to, saved
 * only while the section rests unfolded. While the height moves the content keeps its geometry,
 * and the finished handler lays it out again. The well takes a new colour through setColor, from
 * callers and from its dialog alike.
 */
#include "desktop/kit/silk_header_view.h"

#include "desktop/kit/silk_drawing.h"

#include <QColorDialog>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

SilkHeaderView::SilkHeaderView(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the widget before painting, so paintEvent must cover all of it, as its
    // first white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    tvk_installAccessibleViews();
}

void SilkHeaderView::setTitle(const QString& title) {
    m_title = title;
    update();
}

void SilkHeaderView::setCollapsible(bool collapsible) {
    m_collapsible = collapsible;
    update();
}

QColor SilkHeaderView::fillColor() const { return hasBorder() ? QColor(Qt::white) : silkRgb(0.94, 0.92, 0.89); }

QColor SilkHeaderView::borderColor() const { return m_style == 2 ? silkRgb(0.46, 0.45, 0.42) : silkRgb(0.88, 0.88, 0.88); }

QFont SilkHeaderView::titleFont() const {
    return m_style == 2 ? silkFont("Helvetica Neue Medium", 14) : silkFont("Helvetica Neue", 13);
}

// The rectangle hangs from its bottom: 30 - 4 = 26 in style 2 and 30 - 7 = 23 in the others,
// whatever the font's height.
QRectF SilkHeaderView::titleRect() const {
    const QFontMetricsF metrics(titleFont());
    const double bottom = kBandHeight - fontInset();
    return QRectF(8, bottom - metrics.height(), std::max(0.0, width() - 8.0 - 24.0), metrics.height());
}

void SilkHeaderView::setHeightConstraint(int height) {
    m_hasHeight = true;
    applyHeight(std::max(0, height));
}

void SilkHeaderView::applyHeight(int height) {
    m_height = height;
    // A window takes the height as its size: fixing a window's height asks the window
    // system for size hints, which not every platform offers.
    if (isWindow()) resize(width(), height);
    else setFixedHeight(height);
}

void SilkHeaderView::animateHeightTo(int height, bool fold) {
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { applyHeight(value.toInt()); });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            // Cleared first, since layoutChildren leaves the content alone while m_animating is
            // set.
            m_animating = false;
            m_folding = false;
            layoutChildren();
        });
    }
    m_animation->stop();
    // A duration of 0 or less becomes 1 ms, so that the change still passes through the finished
    // handler.
    m_animation->setDuration(std::max(1, m_duration));
    m_animation->setStartValue(m_height);
    m_animation->setEndValue(height);
    m_animating = true;
    m_folding = fold;
    m_animation->start();
}

void SilkHeaderView::setCollapsed(bool collapsed) {
    // A fold in motion ends before another begins (a second click on the triangle).
    if (m_folding || !m_hasHeight || collapsed == m_collapsed) return;
    if (m_hiddenByCall || m_animating) {
        // Hidden, or being shown or hidden: the fold is kept and the section ends at
        // the height that goes with it; the expanded height stays remembered.
        m_collapsed = collapsed;
        // While hidden no animation starts here; setVisible picks the height by m_collapsed at the
        // next show.
        if (!m_hiddenByCall) animateHeightTo(collapsed ? kBandHeight : m_oldHeight, false);
        update();
        return;
    }
    m_collapsed = collapsed;
    if (collapsed) {
        // No animation runs at this point, so m_height is the full height: a section of 200 stores
        // 200, shrinks to 30 and later grows back to 200.
        m_oldHeight = m_height;
        animateHeightTo(kBandHeight, true);
    } else {
        animateHeightTo(m_oldHeight, true);
    }
    update();
}

void SilkHeaderView::setVisible(bool visible) {
    // Only hiding by a call counts: the first show of a new section leaves its height alone.
    QWidget::setVisible(visible);
    // m_hiddenByCall tells the last change, so a second hide or show in a row stops here.
    if (visible != m_hiddenByCall) return;
    m_hiddenByCall = !visible;
    if (!m_hasHeight) return;
    if (!visible) {
        // A folded or moving section has a height of 30 or something in passing, which must not
        // replace the expanded one.
        if (!m_collapsed && !m_animating) m_oldHeight = m_height;
        // The widget is hidden by now; the height still goes to 0, so that the next show grows it
        // from there.
        animateHeightTo(0, false);
    } else {
        animateHeightTo(m_collapsed ? kBandHeight : m_oldHeight, false);
    }
}

int SilkHeaderView::footerExtent() const {
    if (!m_footerView) return 0;
    return height() - m_footerView->geometry().top();
}

void SilkHeaderView::setContentView(QWidget* view) {
    // The container, made at the first call and then kept, clips the content to the space below
    // the band. setParent hides a view, hence the show after it.
    if (!m_container) {
        m_container = new QWidget(this);
        m_container->show();
    }
    m_contentView = view;
    if (view && view->parentWidget() != m_container) {
        view->setParent(m_container);
        view->show();
    }
    layoutChildren();
}

void SilkHeaderView::setFooterView(QWidget* view) {
    m_footerView = view;
    if (view && view->parentWidget() != this) {
        view->setParent(this);
        view->show();
    }
    layoutChildren();
}

void SilkHeaderView::layoutChildren() {
    const int w = width(), h = height();
    if (m_footerView) {
        // 1 in from the sides and the bottom, never closer than the band to the top.
        const int top = std::max(kBandHeight, h - 1 - kFooterHeight);
        // Must be placed before footerExtent reads its top. At height 200 the top is 169 and the
        // extent 31; at height 40 the top stays at 30 and the extent is 10.
        m_footerView->setGeometry(1, top, std::max(0, w - 2), kFooterHeight);
    }
    if (!m_container || m_collapsed || m_animating) return;
    const int f = footerExtent();
    const int containerHeight = std::max(0, h - kContainerTop - f - borderThickness());
    m_container->setGeometry(0, kContainerTop, w, containerHeight);
    if (m_contentView) {
        const int contentHeight = std::max(0, h - kBandHeight - f - 6);
        m_contentView->setGeometry(kContentInset, std::max(0, containerHeight - 1 - contentHeight),
                                   std::max(0, w - 2 * kContentInset), contentHeight);
    }
}

void SilkHeaderView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void SilkHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.fillRect(bounds, Qt::white);
    QRectF body = bounds;
    if (hasBorder()) {
        // The border is a full fill that the body then covers except at the edges. It starts 5
        // down, so none of its colour lies beside the very top of the band, where the corners are
        // rounded.
        painter.fillRect(QRectF(0, 5, bounds.width(), std::max(0.0, bounds.height() - 5)), borderColor());
        const double t = borderThickness();
        body = bounds.adjusted(t, t, -t, -t);
    }
    if (body.isValid()) painter.fillRect(body, fillColor());

    tvk_drawSilkHeaderInRect(painter, QRectF(0, 0, bounds.width(), kBandHeight), m_style, bounds.width());
    if (m_collapsible) tvk_drawDisclosureTriangleInRect(painter, chevronRect(), m_collapsed ? 2 : 3);
    if (!m_title.isEmpty()) {
        painter.setFont(titleFont());
        painter.setPen(Qt::white);
        const QFontMetricsF metrics(titleFont());
        const QRectF text = titleRect();
        painter.drawText(QPointF(text.x(), text.y() + metrics.ascent()),
                         metrics.elidedText(m_title, Qt::ElideRight, std::max(0.0, bounds.width() - 8)));
    }
}

void SilkHeaderView::mousePressEvent(QMouseEvent* event) {
    if (m_collapsible && event->button() == Qt::LeftButton && chevronRect().contains(event->position())) {
        setCollapsed(!m_collapsed);
        return;
    }
    QWidget::mousePressEvent(event);
}

SilkColorWell::SilkColorWell(QWidget* parent) : QWidget(parent) {}

void SilkColorWell::setColor(const QColor& color) {
    // Without this check, two wells set from each other's signal would never stop.
    if (color == m_color) return;
    m_color = color;
    update();
    emit colorChanged(color);
}

void SilkColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRectF bounds = rect();
    tvk_makeTransparencyLayerWithBlock(
        painter,
        [&](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            layer.setPen(Qt::NoPen);
            layer.setBrush(Qt::white);
            layer.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), 3, 3);
            layer.setBrush(m_color);
            layer.drawRoundedRect(bounds.adjusted(2, 2, -2, -2), 3, 3);
        },
        SilkShadow{Qt::black, 3, {}});
}

void SilkColorWell::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    auto* dialog = new QColorDialog(m_color, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // colorSelected comes only when the dialog is accepted, so cancelling keeps the old colour.
    // open() returns at once, and the dialog deletes itself on closing.
    connect(dialog, &QColorDialog::colorSelected, this, &SilkColorWell::setColor);
    dialog->open();
}
