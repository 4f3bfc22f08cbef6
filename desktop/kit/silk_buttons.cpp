/*
 * Draws Silk's push, toggle, check, table and pop-up buttons and a segmented control in place of
 * the platform style. The Qt base classes still supply state, text and input for the buttons; the
 * code here turns that state into picture names, colours and positions whenever a button paints.
 * The segmented control is a plain widget and handles input itself: mouse and arrow keys both end
 * in setSelectedSegment, which checks the index, repaints and sends the signal. Size hints and
 * painting measure with the same fonts, so the two must change together.
 */
#include "desktop/kit/silk_buttons.h"

#include "desktop/kit/silk_drawing.h"
#include "platform/foundation/bundle_images.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// The chosen pill: darker than the table's dark tone, so white titles on it reach 4.5:1
// as drawn, anti-aliasing included.
const QColor kChosenPillTone = silkRgb(0.38, 0.37, 0.34);

// The slice names, made once: [set][state][slice].
const std::array<std::array<std::array<QString, 3>, 3>, 2>& sliceNames() {
    // Built on the first call and shared afterwards. The order of the states has to match
    // stateIndex() (0 inactive, 1 normal, 2 pressed), and the sets that of imagesForState():
    // [1][2][0] is "darkbutton_pressed_left".
    static const auto names = [] {
        std::array<std::array<std::array<QString, 3>, 3>, 2> table;
        const char* sets[] = {"button_", "darkbutton_"};
        const char* states[] = {"inactive_", "normal_", "pressed_"};
        const char* slices[] = {"left", "center", "right"};
        for (int set = 0; set < 2; ++set)
            for (int state = 0; state < 3; ++state)
                for (int slice = 0; slice < 3; ++slice)
                    table[set][state][slice] = QString::fromLatin1(sets[set]) + states[state] + slices[slice];
        return table;
    }();
    return names;
}

// Sizes the target in logical units, so a 48 by 48 pixel picture with a device pixel ratio of 2
// covers 24 by 24.
void drawImageAt(QPainter& painter, const QImage& image, const QPointF& origin) {
    painter.drawImage(QRectF(origin, image.deviceIndependentSize()), image);
}

}  // namespace

SilkButton::SilkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

int SilkButton::stateIndex() const {
    // Tested first, so a disabled button looks inactive even when it is checked.
    if (!isEnabled()) return 0;
    // A two-state button that is on stays pushed in.
    return isDown() || (isCheckable() && isChecked()) ? 2 : 1;
}

// Style 2 picks the dark set; other values fall back to the light one.
std::array<QString, 3> SilkButton::imagesForState() const { return sliceNames()[m_style == 2 ? 1 : 0][stateIndex()]; }

QRectF SilkButton::disclosureArrowRect() const { return QRectF(width() - 19, height() / 2.0 - 2.5, 11, 5); }

QSize SilkButton::sizeHint() const {
    const QFontMetricsF metrics(silkFont("Helvetica Neue", m_fontSize));
    // Room around the title, more with an arrow. A title 50.3 wide without arrow or image gives
    // 74.3, rounded up to 75 so that the text is not cut.
    double extra = m_drawDisclosureArrow ? 40 : 24;
    if (!m_image.isNull()) extra += imageSpace();
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + extra)), 24);
}

void SilkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF frame = rect();
    const std::array<QString, 3> slices = imagesForState();
    // The band is as high as the frame: the slices' height is stretched to it.
    tvk_drawThreePartImage(painter, frame, slices[0], slices[1], slices[2]);

    const QString title = text();
    // A title of exactly one plus or minus sign is replaced by a picture, centred and rounded down
    // to whole pixels.
    if (title == QLatin1String("+") || title == QLatin1String("-")) {
        const QImage icon = silkImage(title == QLatin1String("+") ? "icon_add" : "icon_minus", painter);
        const QSizeF size = icon.deviceIndependentSize();
        drawImageAt(
            painter, icon,
            QPointF(std::floor(frame.center().x() - size.width() / 2), std::floor(frame.center().y() - size.height() / 2)));
    } else if (!title.isEmpty()) {
        const QFont font = silkFont("Helvetica Neue", m_fontSize);
        const QFontMetricsF metrics(font);
        const double textWidth = metrics.horizontalAdvance(title);
        // With an arrow the title starts at 9 on the left, otherwise it is centred: 40 wide in a
        // 100-wide button, it starts at 30. An image can only push it further right.
        double x = m_drawDisclosureArrow ? 9 : frame.center().x() - textWidth / 2;
        if (!m_image.isNull()) x = std::max(x, 7 + imageSpace());
        // Three points above the middle, off the slices' lower edge.
        const double y = frame.center().y() - metrics.height() / 2 - 3;
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(x, y + metrics.ascent()), title);
    }
    if (!m_image.isNull()) {
        const QSizeF size = m_image.deviceIndependentSize();
        drawImageAt(painter, m_image, QPointF(7, std::floor(frame.center().y() - size.height() / 2)));
    }
    if (m_drawDisclosureArrow) tvk_drawDisclosureTriangleInRect(painter, disclosureArrowRect(), 3);
}

SilkToggleButton::SilkToggleButton(const QString& title, QWidget* parent) : QPushButton(title, parent) { setCheckable(true); }

// White goes only with the enabled and checked state, the same condition under which paintEvent
// fills the dark pill. Change both together, or a white title may stand on a light ground. A
// disabled button gets the palette's colour at half strength, checked or not.
QColor SilkToggleButton::titleColor() const {
    if (!isEnabled()) {
        QColor disabled = palette().color(QPalette::Disabled, QPalette::ButtonText);
        disabled.setAlphaF(0.5f);
        return disabled;
    }
    // The unchecked title stays readable on the grounds it stands on (4.5:1), the
    // folder's green as well as light grey.
    return isChecked() ? QColor(Qt::white) : silkRgb(0.12, 0.10, 0.06);
}

void SilkToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kChosenPillTone);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    painter.setFont(silkFont("Helvetica Neue", 12));
    painter.setPen(titleColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SilkCheckBox::SilkCheckBox(const QString& title, QWidget* parent) : QCheckBox(title, parent) {}

QString SilkCheckBox::imageName() const {
    // A partially checked box counts as not on and gets the same picture as an unchecked one.
    const bool on = checkState() == Qt::Checked;
    if (m_circleStyle) return on ? QStringLiteral("icon_checkmark") : QStringLiteral("icon_checkcircle");
    return on ? QStringLiteral("icon_checked") : QStringLiteral("icon_unchecked");
}

QSize SilkCheckBox::sizeHint() const {
    const QFontMetricsF metrics(silkFont("Helvetica Neue", 13));
    // Takes the box as 16 wide and adds the 4 and 3 that paintEvent puts before the title: a title
    // 60.2 wide gives 83.2, so 84.
    return QSize(int(std::ceil(16 + 4 + 3 + metrics.horizontalAdvance(text()))), 18);
}

void SilkCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage box = silkImage(imageName(), painter);
    const QSizeF size = box.deviceIndependentSize();
    drawImageAt(painter, box, QPointF(0, std::floor((height() - size.height()) / 2)));
    // The title's frame sits 3 to the right and 1 up of where the platform puts it.
    const QRectF title(size.width() + 4 + 3, -1, width() - size.width() - 7, height());
    painter.setFont(silkFont("Helvetica Neue", 13));
    painter.setPen(silkRgb(0.4, 0.4, 0.4));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text());
}

SilkTableButton::SilkTableButton(const QString& title, QWidget* parent) : QPushButton(title, parent) { setFlat(true); }

QColor SilkTableButton::titleColor() const { return m_dark ? QColor(Qt::white) : kSilkCellText; }

// The base class is not called, so neither a frame nor a pressed look is drawn, just the title.
void SilkTableButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(silkFont("Helvetica Neue", 14));
    painter.setPen(titleColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SilkPopUpButton::SilkPopUpButton(QWidget* parent) : QComboBox(parent) {}

QRectF SilkPopUpButton::titleRect() const {
    // The title frame leaves the left cap and the arrow's place on the right free.
    const QFontMetricsF metrics(silkFont("Helvetica Neue", 13));
    // 8 for the left cap and 24 for the arrow: 120 wide leaves 88, and a longer title is cut to
    // that. Below 32 the result stays at 0 instead of going negative.
    const double available = std::max(0.0, width() - 8.0 - 24.0);
    const double textWidth = std::min(available, metrics.horizontalAdvance(currentText()));
    const double band = std::min<double>(height(), 24);
    return QRectF(8, band / 2 - metrics.height() / 2 - 1, textWidth, metrics.height());
}

// Shortens the title to the width from titleRect(). Both measure in the font paintEvent draws
// with; a different one in any of the three would make the cut miss the frame.
QString SilkPopUpButton::displayedTitle() const {
    const QFontMetricsF metrics(silkFont("Helvetica Neue", 13));
    return metrics.elidedText(currentText(), Qt::ElideRight, titleRect().width());
}

void SilkPopUpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The band stays at the top and is at most 24 high, which is why the arrow's fixed place from
    // 9 to 14 sits near its middle.
    const double band = std::min<double>(height(), 24);
    tvk_drawThreePartImage(painter, QRectF(0, 0, width(), band), "button_normal_left", "button_normal_center",
                           "button_normal_right");
    tvk_drawDisclosureTriangleInRect(painter, QRectF(width() - 19, 9, 11, 5), 3);
    painter.setFont(silkFont("Helvetica Neue", 13));
    painter.setPen(Qt::white);
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedTitle());
}

SilkSegmentedControl::SilkSegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent), m_labels(labels) {
    // A plain QWidget takes no focus by default, and without focus the arrow keys would not reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

void SilkSegmentedControl::setLabels(const QStringList& labels) {
    m_labels = labels;
    // A selection past the new end is dropped: with segment 3 selected, going from four labels to
    // two leaves -1. No signal is sent for this.
    if (m_selected >= segmentCount()) m_selected = -1;
    update();
}

void SilkSegmentedControl::setSelectedSegment(int index) {
    // -1 is allowed and clears the selection. Leaving early on an unchanged index keeps the signal
    // to real changes; the new value is stored before the signal, so a receiver reads it already.
    if (index < -1 || index >= segmentCount() || index == m_selected) return;
    m_selected = index;
    update();
    emit selectedSegmentChanged(index);
}

QRectF SilkSegmentedControl::segmentRect(int index) const {
    const int n = segmentCount();
    if (n == 0 || index < 0 || index >= n) return {};
    // Divided as a double so that the segments fill the width: 100 over 3 gives 33.33 each, where
    // whole numbers would leave a pixel over.
    const double w = width() / double(n);
    return QRectF(index * w, 0, w, std::max(0, height() - 2));
}

// QRectF counts its edges as inside, so a point on a shared edge goes to the left segment: at 210
// wide with three segments, x = 70 gives 0. A point in the gap below the segments gives -1.
int SilkSegmentedControl::segmentAt(const QPointF& point) const {
    for (int i = 0; i < segmentCount(); ++i) {
        if (segmentRect(i).contains(point)) return i;
    }
    return -1;
}

QSize SilkSegmentedControl::sizeHint() const { return QSize(std::max(1, segmentCount()) * 70, 24); }

void SilkSegmentedControl::paintEvent(QPaintEvent*) {
    const int n = segmentCount();
    if (n == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), std::max(0, height() - 2)), 4, 4);
    // The segments are filled as square rectangles; the clip is what rounds the outer corners of
    // the first and last.
    painter.setClipPath(clip);
    const QFont font = silkFont("Helvetica Neue Light", 13);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    for (int i = 0; i < n; ++i) {
        const QRectF segment = segmentRect(i);
        painter.fillRect(segment, i == m_selected ? tvk_selectedSegmentColor() : tvk_unselectedSegmentColor());
        const double x = segment.center().x() - metrics.horizontalAdvance(m_labels[i]) / 2;
        const double y = segment.center().y() - metrics.height() / 2 - 2;
        painter.setPen(Qt::white);
        painter.drawText(QPointF(x, y + metrics.ascent()), m_labels[i]);
    }
}

void SilkSegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int index = segmentAt(event->position());
    if (index >= 0) setSelectedSegment(index);
}

void SilkSegmentedControl::keyPressEvent(QKeyEvent* event) {
    const int n = segmentCount();
    if (n > 0 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        // With nothing selected, Right starts before the first segment and Left after the last, so
        // with three segments they pick 0 and 2.
        const int from = m_selected < 0 ? (step > 0 ? -1 : n) : m_selected;
        // Stepping past an end gives the same index again, which setSelectedSegment ignores,
        // though the key is still used up. The clamp needs n above 0, as its upper bound would
        // otherwise be -1.
        setSelectedSegment(std::clamp(from + step, 0, n - 1));
        return;
    }
    QWidget::keyPressEvent(event);
}
