/*
 * Turns a map of values into two columns of labels and paints the panel and title around them. The
 * constructor sets the fonts first, because createRowsForData() measures texts with them. That
 * method takes the options out of the map, measures both columns, makes the labels with frames
 * reckoned upwards from the bottom, and ends in placeRows(), which turns the frames into widget
 * coordinates. A resize runs placeRows() alone, so the column widths stay as measured until the
 * rows are built again.
 */
#include "shelf/desktop/kit/summary_box.h"

#include "desktop/kit/theme/theme.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

SummaryBox::SummaryBox(const QVariantMap& data, QWidget* parent) : QWidget(parent) {
    m_titleFont = tvk_fontWithFace(QStringLiteral("Helvetica"), 11);
    m_fieldFont = tvk_fontWithFace(QStringLiteral("Helvetica"), 12);
    createRowsForData(data);
}

// Replaces both options: a missing title becomes empty and a missing formatter becomes null. Only
// a repaint follows, which shows the title; texts already set in the rows keep their formatting
// until createRowsForData() runs.
void SummaryBox::setOptions(const QVariantMap& options) {
    m_title = options.value(QStringLiteral("title")).toString();
    m_numberFormatter = options.value(QStringLiteral("formatter")).value<Formatter>();
    update();
}

// The colon becomes part of the key and so of the sort order: "Size 2:" comes before "Size:",
// because a space sorts before a colon.
QVariantMap SummaryBox::labelizeKeys(const QVariantMap& data) {
    QVariantMap labelled;
    for (auto it = data.cbegin(); it != data.cend(); ++it) labelled.insert(it.key() + QLatin1Char(':'), it.value());
    return labelled;
}

QString SummaryBox::textForValue(const QVariant& value) const {
    if (value.typeId() == QMetaType::QString) return value.toString();
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (m_numberFormatter && isNumber) return m_numberFormatter->stringFromDouble(number);
    return value.toString();
}

double SummaryBox::widthForLongestTextIn(const QVariantList& values, QLabel* field) const {
    if (values.isEmpty()) return 0;
    QString longest;
    bool first = true;
    for (const QVariant& value : values) {
        const QString text = textForValue(value);
        if (first || text.size() > longest.size()) longest = text;
        first = false;
    }
    field->setText(longest);
    return QFontMetricsF(field->font()).horizontalAdvance(longest) + 10;
}

// Measures on a throwaway label set up like the real ones, so that the width fits the font the
// rows will use.
double SummaryBox::widthForLongestTextInLabel(const QVariantList& values) const {
    QLabel field;
    setupLabelField(&field);
    return widthForLongestTextIn(values, &field);
}

double SummaryBox::widthForLongestTextInValue(const QVariantList& values) const {
    QLabel field;
    setupValueField(&field);
    return widthForLongestTextIn(values, &field);
}

void SummaryBox::setupLabelField(QLabel* field) const {
    field->setTextInteractionFlags(Qt::NoTextInteraction);
    field->setFrameShape(QFrame::NoFrame);
    field->setAutoFillBackground(false);
    field->setFont(m_fieldFont);
    // Without this a value containing markup, such as "<b>", would be rendered as rich text.
    field->setTextFormat(Qt::PlainText);
}

void SummaryBox::setupValueField(QLabel* field) const {
    setupLabelField(field);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void SummaryBox::createRowsForData(const QVariantMap& data) {
    // Deleting the labels also takes them out of this widget; row pointers got from rows() earlier
    // are invalid from here on.
    for (const Row& row : std::as_const(m_rows)) {
        delete row.label;
        delete row.value;
    }
    m_rows.clear();
    // Comes before the measuring below, because the width of the value column depends on the
    // formatted texts.
    setOptions(data.value(kOptionsKey).toMap());
    QVariantMap entries = data;
    entries.remove(kOptionsKey);
    const QVariantMap labelled = labelizeKeys(entries);

    QVariantList labels;
    for (const QString& key : labelled.keys()) labels << key;
    const double labelWidth = widthForLongestTextInLabel(labels);
    const double valueWidth = widthForLongestTextInValue(labelled.values());

    QStringList order = labelled.keys();
    std::sort(order.begin(), order.end());
    // Row 0 is the lowest, so the last label has to come first: for A, B and C, C gets y = 7, B 32
    // and A 57.
    std::reverse(order.begin(), order.end());
    for (int k = 0; k < order.size(); ++k) {
        const double y = 7 + 25.0 * k;
        Row row;
        row.label = new QLabel(this);
        setupLabelField(row.label);
        row.labelText = order[k];
        row.value = new QLabel(this);
        setupValueField(row.value);
        row.value->setText(textForValue(labelled.value(order[k])));
        row.labelFrame = QRectF(8, y, labelWidth, 17);
        row.valueFrame = QRectF(10 + labelWidth, y, valueWidth, 17);
        m_rows << row;
    }
    // Three rows need 25 * 3 + 32 = 107. No rows at all take the same 57 as one row.
    m_calculatedHeight = m_rows.size() < 2 ? 57 : 25.0 * m_rows.size() + 32;
    placeRows();
}

// Flips each frame, as widget coordinates grow downwards: at height 107 the frame with y = 57 and
// height 17 lands at 107 - 57 - 17 = 33. Elision starts from the full labelText, never from the
// shortened text on screen.
void SummaryBox::placeRows() {
    const double bottom = height();
    for (const Row& row : std::as_const(m_rows)) {
        auto place = [bottom](QLabel* field, const QRectF& frame) {
            field->setGeometry(
                QRectF(frame.x(), bottom - frame.y() - frame.height(), frame.width(), frame.height()).toAlignedRect());
        };
        place(row.label, row.labelFrame);
        place(row.value, row.valueFrame);
        // The middle of a label too long for its column gives way.
        row.label->setText(
            QFontMetrics(row.label->font()).elidedText(row.labelText, Qt::ElideMiddle, std::max(0, row.label->width())));
    }
}

void SummaryBox::resizeEvent(QResizeEvent*) { placeRows(); }

void SummaryBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box: a faint rounded panel below its title.
    const QRectF panel = QRectF(rect()).adjusted(0.5, kTitleHeight + 0.5, -0.5, -0.5);
    // At a height of 19 or less nothing remains below the title, and the panel is left out.
    if (panel.width() > 0 && panel.height() > 0) {
        painter.setPen(QColor(0, 0, 0, 40));
        painter.setBrush(QColor(0, 0, 0, 12));
        painter.drawRoundedRect(panel, 5, 5);
    }
    painter.setFont(m_titleFont);
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(QRectF(8, 0, std::max(0, width() - 16), kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(m_titleFont).elidedText(m_title, Qt::ElideRight, std::max(0, width() - 16)));
}
