/*
 * Shows a record as a title line over a two-column grid of labels and fields, and reports edits
 * through callbacks. Rows live in a list, with a hash from name to list index for setting and
 * reading values. A field signals the end of editing, and the container finds its row and hands
 * the text to that row's callback. Geometry has one source, rectForGridCoordinate: layoutFields
 * puts the editors over the same cells that paintEvent fills.
 */
#include "desktop/kit/silk_form_container.h"

#include "desktop/kit/silk_drawing.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// The base is transparent so that the painted cell shows through, and all three groups are set so
// that the text keeps its colour in an inactive window or a disabled field.
void styleField(QLineEdit* field, const QFont& font) {
    field->setFont(font);
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Text, tvk_formContainerTitleColor());
        palette.setColor(group, QPalette::Base, Qt::transparent);
    }
    field->setPalette(palette);
}

}  // namespace

SilkFormTextField::SilkFormTextField(QWidget* parent) : QLineEdit(parent) {}

QRect SilkFormTextField::textLineRect() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    // The line edit keeps 2 pixels at either end and centres its line in the height.
    const int lineHeight = fontMetrics().height();
    return QRect(contents.x() + 2, contents.y() + (contents.height() - lineHeight + 1) / 2, std::max(0, contents.width() - 4),
                 lineHeight);
}

QString SilkFormTextField::shownText() const {
    // In the other echo modes the text is returned uncut, which sends paintEvent to QLineEdit, so
    // masked text is never drawn in clear here.
    if (hasFocus() || echoMode() != QLineEdit::Normal) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textLineRect().width());
}

void SilkFormTextField::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Cut to fit: the line edit would show a clipped start of the text instead.
    QPainter painter(this);
    const QRect line = textLineRect();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(QPoint(line.x(), line.y() + fontMetrics().ascent()), shown);
}

void SilkFormTextField::focusInEvent(QFocusEvent* event) {
    m_editing = true;
    QLineEdit::focusInEvent(event);
}

void SilkFormTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (m_editing) {
        m_editing = false;
        emit editingEnded();
    }
}

void SilkFormTextField::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    // The base class goes first, so listeners read the finished text. m_editing stays set, so
    // leaving the field after Return reports again, and a callback must bear the same text twice.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) emit editingEnded();
}

SilkFormContainer::SilkFormContainer(QWidget* parent) : QWidget(parent) {
    m_titleField = new SilkFormTextField(this);
    m_titleField->setAccessibleName(tr("Title"));
    styleField(m_titleField, silkFont("Helvetica Neue Medium", 22));
    connect(m_titleField, &SilkFormTextField::editingEnded, this, [this] {
        if (m_titleChanged) m_titleChanged(m_titleField->text());
    });
    layoutFields();
}

void SilkFormContainer::addFormField(const QString& name, const QString& label, Callback onChange) {
    Row row;
    row.name = name;
    row.label = label;
    row.labelView = new QLineEdit(label, this);
    styleField(row.labelView, silkFont("Helvetica Neue", 18));
    row.labelView->setReadOnly(true);
    row.labelView->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.labelView->setFocusPolicy(Qt::NoFocus);
    row.fieldView = new SilkFormTextField(this);
    row.fieldView->setAccessibleName(label);  // a reader names the field by its label
    row.labelView->setAccessibleName(label);
    styleField(row.fieldView, silkFont("Helvetica Neue Light", 18));
    row.callback = std::move(onChange);
    SilkFormTextField* field = row.fieldView;
    // The lambda holds the field, not a reference to the row, because the list may move its rows
    // as it grows.
    connect(field, &SilkFormTextField::editingEnded, this, [this, field] { fieldEditingEnded(field); });
    // Must come before the append: the size is then the new row's index, 0 for the first. A name
    // used twice leads to the later row.
    m_names.insert(name, int(m_rows.size()));
    m_rows.append(std::move(row));
    m_rows.last().labelView->show();
    m_rows.last().fieldView->show();
    layoutFields();
    update();
}

void SilkFormContainer::fieldEditingEnded(SilkFormTextField* field) {
    for (const Row& row : m_rows) {
        if (row.fieldView == field) {
            if (row.callback) row.callback(field->text());
            return;
        }
    }
}

// Setting the text this way runs no callback, since only focus loss and the Return and Enter keys
// emit editingEnded.
void SilkFormContainer::setValue(const QString& value, const QString& name) {
    const int index = m_names.value(name, -1);
    if (index < 0 || index >= m_rows.size()) {
        qWarning().noquote() << "invalid field index for silk form";
        return;
    }
    m_rows[index].fieldView->setText(value);
    m_rows[index].fieldView->setCursorPosition(0);  // show the start of a long value
}

QString SilkFormContainer::value(const QString& name) const {
    const int index = m_names.value(name, -1);
    return index >= 0 && index < m_rows.size() ? m_rows[index].fieldView->text() : QString();
}

void SilkFormContainer::setTitle(const QString& title) { m_titleField->setText(title); }

QString SilkFormContainer::title() const { return m_titleField->text(); }

void SilkFormContainer::setEditable(bool editable) {
    m_editable = editable;
    m_titleField->setReadOnly(!editable);
    for (const Row& row : m_rows) row.fieldView->setReadOnly(!editable);
}

SilkFormTextField* SilkFormContainer::fieldView(int index) const {
    return index >= 0 && index < m_rows.size() ? m_rows[index].fieldView : nullptr;
}

QLineEdit* SilkFormContainer::labelView(int index) const {
    return index >= 0 && index < m_rows.size() ? m_rows[index].labelView : nullptr;
}

// At width 520 cells are (520 - 2) / 2 = 259 wide, so index 3 lies at x 261 and y 44 * (1 + 1) =
// 88. The first 44 pixels belong to the title, and cells 42 high leave a gap of 2 between rows.
QRectF SilkFormContainer::rectForGridCoordinate(int index) const {
    const double cellWidth = std::max(0.0, (width() - 2) / 2.0);
    const double x = index % 2 == 0 ? 0 : cellWidth + 2;
    return QRectF(x, 44.0 * (index / 2 + 1), cellWidth, 42);
}

// Rows are rounded up to whole pairs: three fields give 44 * (2 + 1) + 8 = 140.
QSize SilkFormContainer::sizeHint() const { return QSize(520, 44 * ((rowCount() + 1) / 2 + 1) + 8); }

void SilkFormContainer::layoutFields() {
    m_titleField->setGeometry(18, 10, std::max(0, width() - 36), 26);
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRectF cell = rectForGridCoordinate(i);
        const QRect label = QRectF(cell.x() + 11, cell.center().y() - 11, 76, 22).toRect();
        m_rows[i].labelView->setGeometry(label);
        const int right = label.x() + label.width();
        // At width 520 the first cell ends at 259 and its label at 87, so the field starts at 103
        // and is 259 - 16 - 87 - 22 = 134 wide. In a narrow cell the width stops at 0.
        const int fieldWidth = std::max(0, int(std::floor(cell.right())) - 16 - right - 22);
        m_rows[i].fieldView->setGeometry(right + 16, label.y(), fieldWidth, 22);
    }
}

void SilkFormContainer::resizeEvent(QResizeEvent*) { layoutFields(); }

void SilkFormContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tvk_formContainerBackgroundColor());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    for (int i = 0; i < m_rows.size(); ++i) painter.fillRect(rectForGridCoordinate(i), tvk_formContainerGridBackgroundColor());
}
