/*
 * Draws a folder with a row of overlapping tabs and finds the tab under the mouse from the pixels
 * it drew. Each paint renders the unselected tabs, the folder body over them, the highlights and
 * then the selected tab into one layer. It keeps the tab images and the body's image, and
 * tabIndexAtPoint() tests against these, so hits follow the latest paint. Much of the geometry is
 * written with y counted up from the bottom edge, and flipped() converts it. Invisible child
 * buttons give the tabs keyboard focus and accessibility.
 */
#include "desktop/kit/folder_view.h"

#include "desktop/kit/accessible_views.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QAbstractButton>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor grey(double g, double alpha = 1.0) { return QColor::fromRgbF(float(g), float(g), float(g), float(alpha)); }

// Opaque enough to count as drawn: the edges of the shapes are smoothed.
bool isDrawnAt(const QImage& image, const QPointF& logical) {
    if (image.isNull()) return false;
    const qreal ratio = image.devicePixelRatio();
    // From logical units to image pixels: at a ratio of 2, the point (10.3, 4.6) is pixel (20, 9).
    // Rounding down rather than towards zero keeps a point just left of the image at -1, outside
    // it, instead of in column 0.
    const int x = int(std::floor(logical.x() * ratio)), y = int(std::floor(logical.y() * ratio));
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    return qAlpha(image.pixel(x, y)) >= 128;
}

QImage transparentImage(const QSizeF& size, qreal ratio) {
    // At least one pixel each way, because an image of size zero is null and cannot be painted on.
    QImage image(std::max(1, int(std::ceil(size.width() * ratio))), std::max(1, int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

void drawWithShadow(QPainter& painter, const QRectF& rect, const QImage& image, const SilkShadow& shadow) {
    const QImage cast = silkShadowImage(image, shadow);
    // The shadow goes down first, moved by its offset, so the image covers all but the part that
    // sticks out.
    if (!cast.isNull()) painter.drawImage(rect.translated(shadow.offset), cast);
    painter.drawImage(rect, image);
}

// A tab as a keyboard and a screen reader reach it; the folder draws the tab itself.
class TVKFolderTabButton : public QAbstractButton, public TVKAccessibleView {
public:
    TVKFolderTabButton(TVKFolderView* folder, int index) : QAbstractButton(folder), m_folder(folder), m_index(index) {
        tvk_installAccessibleViews();
        // Clicks go to the folder, which picks the tab by its drawn shape.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::TabFocus);
        // Since the mouse passes through, this signal comes from the keyboard or from click() in
        // accessiblePress(). It leads to the same selection path as a mouse press.
        connect(this, &QAbstractButton::clicked, folder, [folder, index] { folder->setSelectedIndex(index); });
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QString accessibleText() const override {
        return m_index < m_folder->tabs().size() ? m_folder->tabAtIndex(m_index).title() : QString();
    }
    bool accessiblePressable() const override { return true; }
    void accessiblePress() override { click(); }
    bool accessibleSelected() const override { return m_folder->selectedIndex() == m_index; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(16, 3, -16, -3), 4, 4);
    }

private:
    TVKFolderView* m_folder;
    int m_index;
};

}  // namespace

TVKFolderView::TVKFolderView(QWidget* parent) : QWidget(parent) {}

void TVKFolderView::setDataSource(TVKFolderViewDataSource* dataSource) {
    m_dataSource = dataSource;
    reloadData();
}

// Without a data source the folder becomes empty.
void TVKFolderView::reloadData() { setTabs(m_dataSource ? m_dataSource->tabsForFolderView(this) : QList<TVKFolderTab>()); }

void TVKFolderView::setTabs(const QList<TVKFolderTab>& tabs) {
    m_tabs = tabs;
    while (m_tabButtons.size() > m_tabs.size()) delete m_tabButtons.takeLast();
    // Buttons are added and removed only at the end, so the index each one was built with stays
    // equal to its place in the list.
    while (m_tabButtons.size() < m_tabs.size()) {
        auto* button = new TVKFolderTabButton(this, int(m_tabButtons.size()));
        button->show();
        m_tabButtons << button;
    }
    layOutTabButtons();
    update();
}

void TVKFolderView::layOutTabButtons() {
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        // Cut to the strip, as the drawing is, so the focus ring follows the visible part of the
        // tab.
        m_tabButtons.at(i)->setGeometry(rectForTabIndex(i).intersected(tabRect()).toAlignedRect());
        m_tabButtons.at(i)->raise();
    }
}

void TVKFolderView::setSelectedIndex(int index) {
    // An index out of range selects the first tab. An empty folder also ends up with 0, so the
    // drawing code checks for an empty list before it looks up the selected tab.
    if (index < 0 || index >= m_tabs.size()) index = 0;
    m_selectedIndex = index;
    update();
    for (QAbstractButton* button : std::as_const(m_tabButtons)) button->update();
    // Told on every call, even when the tab was already selected.
    if (m_dataSource) m_dataSource->selectedTabChanged(this, index);
}

void TVKFolderView::setOverlayView(QWidget* overlay) {
    // The folder deletes the overlay it replaces; setting the same one again keeps it.
    if (m_overlayView && m_overlayView != overlay) delete m_overlayView.data();
    m_overlayView = overlay;
    if (overlay) {
        overlay->setParent(this);
        overlay->setGeometry(0, height() - int(kShoulderHeight), width(), int(kShoulderHeight));
        overlay->show();
    }
}

void TVKFolderView::resizeEvent(QResizeEvent*) {
    if (m_overlayView) m_overlayView->setGeometry(0, height() - int(kShoulderHeight), width(), int(kShoulderHeight));
    layOutTabButtons();
}

QRectF TVKFolderView::flipped(const QRectF& rect) const {
    // Its own inverse, so it converts both ways: in a view 200 high, a rectangle at y 10 with
    // height 30 moves to y 160, and flipping that gives 10 again.
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

QSizeF TVKFolderView::tabSize() const { return platform::bundleImageSize(kTabMaskName); }

QRectF TVKFolderView::tabRect() const {
    const double n = m_tabs.size();
    const double width = kTabStep * n + 20;
    const QRectF strip((this->width() - width) / 2, kStripY, width, kStripHeight);
    // Rounded outward to whole pixels.
    const double left = std::floor(strip.left()), top = std::floor(strip.top());
    // Edges at 10.5 and 250.5 become 10 and 251, a width of 241, so the clips made from this
    // rectangle fall on whole units.
    return flipped(QRectF(left, top, std::ceil(strip.right()) - left, std::ceil(strip.bottom()) - top));
}

QRectF TVKFolderView::rectForTabIndex(int index) const {
    const QSizeF size = tabSize();
    // Taking x from the flipped strip is fine, because flipping changes only y.
    return flipped(QRectF(tabRect().x() + kTabStep * index - 16, 0, size.width(), size.height()));
}

QList<int> TVKFolderView::indexesInZOrder() const {
    QList<int> order;
    if (m_tabs.isEmpty()) return order;
    // Topmost first, the reverse of the painting order. With four tabs and index 2 selected, this
    // gives 2, 0, 1, 3, while paintEvent() draws 3, 1, 0, 2. The two must stay in step, or a press
    // where tabs overlap would pick the one underneath.
    order << m_selectedIndex;
    for (int i = 0; i < m_tabs.size(); ++i)
        if (i != m_selectedIndex) order << i;
    return order;
}

bool TVKFolderView::pointIsOnFolder(const QPointF& point) const { return isDrawnAt(m_folderMask, point); }

int TVKFolderView::tabIndexAtPoint(const QPointF& point) const {
    // The body is tested first, because it covers the lower part of the tabs. Before the first
    // paint there are no images, so no point hits anything.
    if (pointIsOnFolder(point)) return -1;
    for (int index : indexesInZOrder()) {
        const QRectF rect = rectForTabIndex(index);
        if (isDrawnAt(m_tabImages.value(index), point - rect.topLeft())) return index;
    }
    return -1;
}

void TVKFolderView::mousePressEvent(QMouseEvent* event) {
    const int index = tabIndexAtPoint(event->position());
    if (index >= 0) setSelectedIndex(index);
}

void TVKFolderView::paintEvent(QPaintEvent*) {
    // Everything goes into one layer first, so the highlights land only on what the
    // folder drew, whatever lies behind the view.
    QPainter target(this);
    const qreal ratio = silkTargetRatio(target);
    QImage layer = transparentImage(size(), ratio);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        m_tabImages.clear();
        for (int i = int(m_tabs.size()) - 1; i >= 0; --i)
            if (i != m_selectedIndex) drawTabAtIndex(painter, i);
        // The body follows the unselected tabs so that it and its shadow cover them. The selected
        // tab comes after the highlights, which therefore do not run across it.
        drawFolderOverTabs(painter);
        drawHighlights(painter);
        if (!m_tabs.isEmpty()) drawTabAtIndex(painter, m_selectedIndex);
    }
    target.drawImage(QPointF(0, 0), layer);
}

void TVKFolderView::drawTabAtIndex(QPainter& painter, int index) {
    const QRectF rect = rectForTabIndex(index);
    const QImage image = renderTab(index, rect, painter.device()->devicePixelRatioF());
    m_tabImages.insert(index, image);
    const bool selected = index == m_selectedIndex;
    painter.save();
    // Drawn whole and without a clip first, because the clipped pass below would cut off what
    // reaches beyond the strip.
    if (selected) painter.drawImage(rect, image);
    SilkShadow shadow{grey(0, 0.3), 5, QPointF(3, 0)};
    // The shadow falls to the right for unselected tabs and for a selected first tab, to the left
    // for a selected last tab, and evenly to both sides for a selected tab in between. A single
    // tab counts as the first.
    if (selected && index != 0) shadow.offset = isLast(index) ? QPointF(-3, 0) : QPointF(0, 0);
    QRectF clip = tabRect();
    // Leaves out the outer 19 units for a selected end tab, so its shadow stays off the body
    // beside it.
    if (selected && index == 0) clip.adjust(19, 0, 0, 0);
    else if (selected && isLast(index)) clip.adjust(0, 0, -19, 0);
    painter.setClipRect(clip);
    drawWithShadow(painter, rect, image, shadow);
    painter.restore();
}

QImage TVKFolderView::renderTab(int index, const QRectF& rect, qreal ratio) const {
    const QSizeF size = rect.size();
    QImage image = transparentImage(size, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(QPointF(0, 0), size);
    painter.drawImage(whole, silkImage(kTabMaskName, painter));
    // From here on the fills keep only the alpha of the tab's shape, so plain rectangles come out
    // shaped like the tab.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    if (index == m_selectedIndex) {
        // The pattern lines up with the body's, which starts at the view's corner.
        tvk_fillPatternInRect(painter, whole, silkImage(m_tabs[index].pattern(), painter), -rect.topLeft());
    } else {
        // The part above the body: a grey gradient, lighter at the top.
        const QRectF band(0, 0, size.width(), std::max(0.0, size.height() - kStripY));
        QLinearGradient gradient(band.topLeft(), band.bottomLeft());
        // Light enough for the dark title to read on it (4.5:1 where the title stands).
        gradient.setColorAt(0, grey(0.62));
        gradient.setColorAt(1, grey(0.42));
        painter.fillRect(band, gradient);
        painter.save();
        // Lays the noise over the gradient without changing the tab's alpha. The restore() below
        // returns to SourceIn, which also holds the light line along the top to the shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.setOpacity(0.2);
        painter.drawImage(whole, silkImage(QStringLiteral("tab_nonselected_noise"), painter));
        painter.restore();
        painter.setPen(QPen(grey(1, 0.85), 1));
        painter.drawLine(QPointF(0, 0), QPointF(size.width(), 0));
    }
    drawTitle(painter, index, whole);
    return image;
}

void TVKFolderView::drawTitle(QPainter& painter, int index, const QRectF& rect) const {
    const bool selected = index == m_selectedIndex;
    const QFont font = tvk_fontWithFace(QStringLiteral("Helvetica Neue Bold"), 18);
    const QFontMetricsF metrics(font);
    const QString& title = m_tabs[index].title();
    const double width = metrics.horizontalAdvance(title);
    const double x = rect.x() + rect.width() / 2 - width / 2;
    // The line of text stands on 49.5 points above the tab's bottom edge.
    const double baseline = rect.bottom() - 49.5 - metrics.descent();
    painter.save();
    // The tab's fills were clipped to its shape; the title goes over them, or a
    // translucent emboss would make the letters themselves see-through.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setFont(font);
    painter.setPen(grey(1, selected ? 1.0 : 0.6));
    // A light copy 1.1 lower goes down first and shows as an embossed edge under the title.
    painter.drawText(QPointF(x, baseline + 1.1), title);
    painter.setPen(selected ? m_tabs[index].textColor() : grey(0.1));
    painter.drawText(QPointF(x, baseline), title);
    painter.restore();
}

void TVKFolderView::drawFolderOverTabs(QPainter& painter) {
    // Made anew on each paint and kept afterwards, since pointIsOnFolder() reads it.
    m_folderMask = transparentImage(size(), painter.device()->devicePixelRatioF());
    {
        QPainter folder(&m_folderMask);
        folder.setRenderHint(QPainter::Antialiasing);
        drawMask(folder);
        drawBackground(folder);
    }
    // The negative offset casts the shadow upwards, onto the tabs already drawn.
    drawWithShadow(painter, QRectF(rect()), m_folderMask, SilkShadow{grey(0, 0.3), 5, QPointF(0, -5)});
}

void TVKFolderView::drawMask(QPainter& painter) const {
    const QRectF strip = flipped(tabRect());  // back to y up
    const int s = m_selectedIndex;
    const bool lastSelected = !m_tabs.isEmpty() && isLast(s);
    const double w = width();
    // Takes rectangles with y up. Only the alpha matters, as drawBackground() replaces the black
    // with the pattern.
    auto fill = [&](const QRectF& r) { painter.fillRect(flipped(r), Qt::black); };
    fill(QRectF(0, 0, w, kStripY));
    // The shoulder's inner edge lies 3 units inside the strip on the left, or 5 on the right, next
    // to an unselected end tab, and exactly on the strip's edge next to a selected one.
    const double left = s == 0 ? strip.x() : strip.x() + 3;
    fill(QRectF(0, 0, left, kShoulderHeight));
    const double right = lastSelected ? strip.right() : strip.right() - 5;
    fill(QRectF(right, 0, w - right, kShoulderHeight));
    // Beside an unselected first tab the shoulder ends in a corner picture; beside a selected one
    // it runs on solidly for 26 units under the tab. The right side does the same for the last
    // tab.
    if (s != 0) {
        const QImage corner = silkImage(QStringLiteral("folder_left_corner"), painter);
        const QSizeF size = platform::bundleImageSize(QStringLiteral("folder_left_corner"));
        painter.drawImage(flipped(QRectF(QPointF(left, 42), size)), corner);
    } else {
        fill(QRectF(left, 0, 26, kShoulderHeight));
    }
    if (lastSelected) {
        fill(QRectF(right - 26, 0, 26, kShoulderHeight));
    } else {
        const QImage corner = silkImage(QStringLiteral("folder_right_corner"), painter);
        const QSizeF size = platform::bundleImageSize(QStringLiteral("folder_right_corner"));
        // Set back by its own width, so the picture ends at the shoulder's edge and reaches
        // inwards, mirroring the left corner.
        painter.drawImage(flipped(QRectF(QPointF(right - size.width(), 42), size)), corner);
    }
}

void TVKFolderView::drawBackground(QPainter& painter) const {
    const QString pattern = m_tabs.isEmpty() ? kDefaultPattern : m_tabs[m_selectedIndex].pattern();
    painter.save();
    // Keeps the pattern only where drawMask() has drawn, so the mask has to come first.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tvk_fillPatternInRect(painter, QRectF(rect()), silkImage(pattern, painter), QPointF(0, 0));
    painter.restore();
}

QRectF TVKFolderView::highlightHole() const {
    QRectF hole = flipped(tabRect());
    // For a strip from 100 to 300 the hole runs from 104 to 293. A selected first tab moves its
    // left edge to 112, and a selected last tab moves its right edge to 283.
    hole.adjust(4, 0, -7, 0);  // x + 4, width - 11
    if (m_selectedIndex == 0) hole.adjust(8, 0, 0, 0);
    else if (!m_tabs.isEmpty() && isLast(m_selectedIndex)) hole.adjust(0, 0, -10, 0);
    return hole;
}

std::pair<double, double> TVKFolderView::lowerHighlightSpan() const {
    const QRectF hole = highlightHole();
    const double a = m_selectedIndex == 0 ? 0 : 19;
    const double b = !m_tabs.isEmpty() && isLast(m_selectedIndex) ? 0 : 19;
    // With that strip the line runs from 123 to 274 for a selected tab in the middle, and from 112
    // to 274 for a selected first tab that is not also the last.
    return {hole.x() + a, hole.right() - b};
}

void TVKFolderView::drawHighlights(QPainter& painter) const {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QPainterPath clip;
    // With the odd-even rule, the area inside both rectangles counts as outside the clip, so no
    // highlight is drawn in the hole.
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(QRectF(rect()));
    clip.addRect(flipped(highlightHole()));
    painter.setClipPath(clip);
    painter.setPen(QPen(grey(1, 0.7), 1));
    const double h = height();
    // The half unit centres the line on a row of pixels: in a view 200 high, y 137.5 fills exactly
    // row 137 at a ratio of 1 instead of smearing over two.
    painter.drawLine(QPointF(0, h - 62.5), QPointF(width(), h - 62.5));
    if (!m_tabs.isEmpty()) {
        const auto [from, to] = lowerHighlightSpan();
        painter.drawLine(QPointF(from, h - 42.5), QPointF(to, h - 42.5));
    }
    painter.restore();
}
