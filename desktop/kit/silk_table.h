#pragma once
// The Silk tables: rows alternating between a pale grey and white, the alternation
// continued below the last row (and above the first while the table is pulled down),
// column headers drawn as rounded pills that show the sort column with a triangle,
// selected rows in the dark tone with white text, and an editing field that reports
// the end of editing.

#include "desktop/kit/delegating_table_view.h"

#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

// A horizontal header, 32 pixels high, drawing every column as a pill: dark when the
// column is the sort column or selected, light otherwise.
class SilkTableHeaderView : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;
    using DrawBlock = std::function<void(QPainter&, const QRectF&)>;

    explicit SilkTableHeaderView(QWidget* parent = nullptr);

    // The block draws in place of the title, in the title's rectangle.
    void addCustomDrawingForColumn(int column, DrawBlock block);

    // What a column shows: sorted (and in which order) and highlighted.
    bool isSorted(int logicalIndex) const;
    bool isAscending(int logicalIndex) const;
    bool isHighlighted(int logicalIndex) const;
    // A column's pill, its triangle's and its title's rectangles for a section
    // rectangle; the triangle and the title are centred on the pill's height.
    static QRectF pillRect(const QRectF& section);
    static QRectF triangleRect(const QRectF& section);
    static QRectF titleRect(const QRectF& section);
    QRectF sectionRect(int logicalIndex) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QHash<int, DrawBlock> m_drawBlocks;
};

// Draws a row's cells: the background by row parity and selection, the text in
// "Helvetica Neue" 14 and 0.40, 0.39, 0.37, white on a selected row.
class SilkTableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SilkTableCellDelegate(QObject* parent = nullptr);

    bool transparent() const { return m_transparent; }
    void setTransparent(bool transparent) { m_transparent = transparent; }
    // Keep the view's own font instead of the Silk one.
    bool customTextStyle() const { return m_customTextStyle; }
    void setCustomTextStyle(bool custom) { m_customTextStyle = custom; }
    std::optional<QColor> textColor() const { return m_textColor; }
    void setTextColor(std::optional<QColor> color) { m_textColor = std::move(color); }
    // The selection as a dark rounded rectangle over a row that keeps its background.
    bool roundedSelection() const { return m_roundedSelection; }
    void setRoundedSelection(bool rounded) { m_roundedSelection = rounded; }

    QColor backgroundColor(int row, bool selected) const;
    QColor textColorFor(bool selected) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_transparent = false;
    bool m_customTextStyle = false;
    bool m_roundedSelection = false;
    std::optional<QColor> m_textColor;
};

class SilkTableView : public DelegatingTableView {
    Q_OBJECT
public:
    explicit SilkTableView(QWidget* parent = nullptr);

    // The odd rows' tone in the bands below the rows; white when unset.
    std::optional<QColor> oddTableRowColor() const { return m_oddColor; }
    void setOddTableRowColor(std::optional<QColor> color) { m_oddColor = std::move(color); }
    SilkTableHeaderView* silkHeader() const;
    SilkTableCellDelegate* cellDelegate() const { return m_cellDelegate; }

    int rowPitch() const;
    // The tone of row index k in the bands below the rows.
    QColor bandColor(int row) const;
    // The rows' background in the clip rectangle, in viewport coordinates: white,
    // then bands from the last row down; bands above row 0 when the clip reaches there.
    void drawBackgroundInClipRect(QPainter& painter, const QRectF& clip) const;
    // Bands above row 0 (row indices -1, -2, ...) for the part of the clip above it.
    void drawBackgroundForBouncingScrollInClipRect(QPainter& painter, const QRectF& clip) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_oddColor;
    SilkTableCellDelegate* m_cellDelegate = nullptr;
};

// The editing field of Silk cells: dark text while editing, also on a selected row;
// every end of editing, committed or abandoned with Escape, is reported.
class SilkTableViewTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit SilkTableViewTextField(QWidget* parent = nullptr);

signals:
    void controlDidEndEditing(SilkTableViewTextField* field);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void endEditing();
    bool m_editing = false;
};
