#pragma once
// A ranking mover's row: the name on a grey column, the rank on a tinted column and a
// green or red column with an up or down arrow, the size of the change and the store
// front's flag (its name as the flag's tooltip). The value is a map with "name",
// "rank", "change" (positive when the product rose), "flag" (a QImage) and "flagName".
//
// Geometry is given as the layout names it, with y measured up from the cell's
// bottom; painting turns it over for Qt.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

class TVKRankingTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit TVKRankingTableCellView(QWidget* parent = nullptr);

    QVariantMap objectValue() const { return m_value; }
    void setObjectValue(const QVariantMap& value);

    int rankValue() const { return m_value.value("rank").toInt(); }
    int changeValue() const { return m_value.value("change").toInt(); }
    QImage flagImage() const { return m_value.value("flag").value<QImage>(); }
    QString flagName() const { return m_value.value("flagName").toString(); }

    bool firstRow() const { return m_firstRow; }
    void setFirstRow(bool first);
    bool lastRow() const { return m_lastRow; }
    void setLastRow(bool last);

    // Column 0 the name, 1 the rank, any higher index the change; y from the bottom.
    static QRectF columnRectForIndex(int index, const QSizeF& bounds);
    // Light green for a change of 0 or more, light red for a fall.
    static QColor rankColorForChange(int change);
    QColor rankColorForValue() const { return rankColorForChange(changeValue()); }
    // The change's text, its font size and the y of the arrow and text.
    QString changeText() const;
    double changeFontSize() const;
    double changeY() const;
    QRectF flagRectForImage(const QSizeF& imageSize) const;

    QSize sizeHint() const override { return QSize(420, 23); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF flipped(const QRectF& rect) const;

    QVariantMap m_value;
    bool m_firstRow = false;
    bool m_lastRow = false;
};
