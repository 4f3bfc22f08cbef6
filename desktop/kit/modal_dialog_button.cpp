/*
 * Paints a push button entirely by itself, with a fixed font and fixed colours, and leaves the
 * clicking to QPushButton. The same title font serves the size hint and the painting, so the
 * suggested width fits what is drawn.
 */
#include "desktop/kit/modal_dialog_button.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

TVKModalDialogButton::TVKModalDialogButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {}

QFont TVKModalDialogButton::titleFont() const {
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPixelSize(14);
    return font;
}

QColor TVKModalDialogButton::titleColor() const { return QColor::fromRgbF(0.27f, 0.27f, 0.27f, isEnabled() ? 1.0f : 0.5f); }

QSize TVKModalDialogButton::sizeHint() const {
    // Rounded up so that the text is not cut: a title 61.3 wide gives 101.3 and so a width of 102.
    return QSize(int(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(text()) + 40)), 29);
}

void TVKModalDialogButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    QPainterPath face;
    face.addRoundedRect(frame, 3, 3);
    // The clip to the rounded face must be lifted again before the title is drawn, hence the save
    // and restore around the face.
    painter.save();
    painter.setClipPath(face);
    painter.fillPath(face, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    QPainterPath outline;
    // A pen one pixel wide is centred on its path, so the half-pixel inset puts the line on whole
    // pixels inside the edge.
    outline.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (isDown()) {
        // Pressed: the outline casts a soft shadow inside the face.
        painter.setPen(QPen(QColor(0, 0, 0, 110), 2));
        painter.drawPath(outline.translated(0, 1));
    }
    painter.setPen(QPen(QColor::fromRgbF(0.57f, 0.57f, 0.57f), 1));
    painter.drawPath(outline);
    painter.restore();

    painter.setFont(titleFont());
    painter.setPen(titleColor());
    const QFontMetricsF metrics(titleFont());
    // Keeps 4 points free on either side: a button 100 wide elides at 92. The lower bound of 0
    // covers buttons narrower than 8.
    const QString title = metrics.elidedText(text(), Qt::ElideRight, std::max(0.0, frame.width() - 8));
    const double titleWidth = metrics.horizontalAdvance(title);
    const QRectF titleRect(frame.x() + frame.width() / 2 - titleWidth / 2, frame.y() + (frame.height() - metrics.height()) / 2,
                           titleWidth, metrics.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
}
