#pragma once
// A titled box that lays out a dictionary of labels and values in two columns, each
// as wide as its longest text, and says how high it needs to be. The entry "options"
// of the dictionary is no row: its "title" is the box title and its "formatter" (a
// SummaryBox::Formatter) formats the values that are not texts.
//
// Rows are reckoned from the bottom (row 0 lowest, 25 points apart), in descending
// order of the labels, so the first label in ascending order is the top row.
// Main thread only.

#include "platform/foundation/number_formatter.h"

#include <QFont>
#include <QList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QLabel;

class SummaryBox : public QWidget {
    Q_OBJECT
public:
    using Formatter = std::shared_ptr<platform::NumberFormatter>;
    static inline const QString kOptionsKey = QStringLiteral("options");

    explicit SummaryBox(const QVariantMap& data, QWidget* parent = nullptr);

    void createRowsForData(const QVariantMap& data);
    void setOptions(const QVariantMap& options);
    static QVariantMap labelizeKeys(const QVariantMap& data);

    // The width of the longest text (by characters, the first of equal ones) in the
    // field's font, plus 10; 0 for no values.
    double widthForLongestTextIn(const QVariantList& values, QLabel* field) const;
    double widthForLongestTextInLabel(const QVariantList& values) const;
    double widthForLongestTextInValue(const QVariantList& values) const;
    void setupLabelField(QLabel* field) const;
    void setupValueField(QLabel* field) const;

    double calculatedHeight() const { return m_calculatedHeight; }
    void setCalculatedHeight(double height) { m_calculatedHeight = height; }
    Formatter numberFormatter() const { return m_numberFormatter; }
    void setNumberFormatter(Formatter formatter) { m_numberFormatter = std::move(formatter); }
    QFont fieldFont() const { return m_fieldFont; }
    void setFieldFont(const QFont& font) { m_fieldFont = font; }
    QString title() const { return m_title; }
    QFont titleFont() const { return m_titleFont; }

    // A value as the rows show it: a text unchanged, a number through the formatter
    // when there is one, anything else as its text.
    QString textForValue(const QVariant& value) const;

    struct Row {
        QLabel* label = nullptr;
        QLabel* value = nullptr;
        QString labelText;
        QRectF labelFrame;  // y upwards from the bottom of the content
        QRectF valueFrame;
    };
    const QList<Row>& rows() const { return m_rows; }

    // The height above the content that the title takes.
    static constexpr int kTitleHeight = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRows();

    double m_calculatedHeight = 0;
    Formatter m_numberFormatter;
    QFont m_fieldFont;
    QFont m_titleFont;
    QString m_title;
    QList<Row> m_rows;
};

Q_DECLARE_METATYPE(SummaryBox::Formatter)
