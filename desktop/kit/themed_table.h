#pragma once
// Tables in the theme's colours: the background and the rows alternate between two
// named theme colours (white when the theme lacks a name), a row menu asked from the
// delegate, presses that count only on rows, and an optional hand-off of wheel
// events and presses to the enclosing view.

#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <optional>

class QMenu;
class TVKTableView;

// The theme colour of a key, white when the theme has none (also for an empty key).
QColor tvk_themeColorOrWhite(const QString& key);

class TVKTableViewDelegate {
public:
    virtual ~TVKTableViewDelegate() = default;
    // The menu for a row, nullptr for no menu; no value leaves the table's default.
    virtual std::optional<QMenu*> tableViewContextMenuForRow(TVKTableView* table, int row);
};

// What a row's contents draw on: dark while the row is selected.
enum class TVKBackgroundStyle { Light, Dark };

// What one row draws: its background by row parity and its selection.
struct TVKRowStyle {
    QString backgroundColorName;
    QString alternateBackgroundColorName;
    bool transparent = false;
    qint64 row = 0;
    bool selected = false;

    // No value when transparent (nothing is drawn).
    std::optional<QColor> backgroundColor() const;
    QColor selectionColor() const;
    TVKBackgroundStyle interiorBackgroundStyle() const { return selected ? TVKBackgroundStyle::Dark : TVKBackgroundStyle::Light; }
    void drawBackgroundInRect(QPainter& painter, const QRectF& rect) const;
    void drawSelectionInRect(QPainter& painter, const QRectF& rect) const;
};

// A row widget (never opaque) drawing a TVKRowStyle.
class TVKTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit TVKTableRowView(QWidget* parent = nullptr);

    QString backgroundColorName() const { return m_style.backgroundColorName; }
    void setBackgroundColorName(const QString& name) {
        m_style.backgroundColorName = name;
        update();
    }
    QString alternateBackgroundColorName() const { return m_style.alternateBackgroundColorName; }
    void setAlternateBackgroundColorName(const QString& name) {
        m_style.alternateBackgroundColorName = name;
        update();
    }
    bool transparent() const { return m_style.transparent; }
    void setTransparent(bool transparent) {
        m_style.transparent = transparent;
        update();
    }
    qint64 row() const { return m_style.row; }
    void setRow(qint64 row) {
        m_style.row = row;
        update();
    }
    bool isSelected() const { return m_style.selected; }
    void setSelected(bool selected) {
        m_style.selected = selected;
        update();
    }
    const TVKRowStyle& rowStyle() const { return m_style; }

    std::optional<QColor> backgroundColor() const { return m_style.backgroundColor(); }
    QColor selectionColor() const { return m_style.selectionColor(); }
    TVKBackgroundStyle interiorBackgroundStyle() const { return m_style.interiorBackgroundStyle(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TVKRowStyle m_style;
};

// A cell with a text whose colour follows the row: the window colour on a dark
// (selected) row, "inAppPurchaseTextColor" otherwise, while the text is enabled.
class TVKTableCellView : public QWidget {
    Q_OBJECT
public:
    explicit TVKTableCellView(QWidget* parent = nullptr);
    QWidget* coloredTextField() const { return m_coloredTextField; }
    void setColoredTextField(QWidget* field) { m_coloredTextField = field; }
    TVKBackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(TVKBackgroundStyle style);

private:
    QWidget* m_coloredTextField = nullptr;
    TVKBackgroundStyle m_backgroundStyle = TVKBackgroundStyle::Light;
};

// Paints a TVKTableView's cells through a row view of the table's colours.
class TVKTableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TVKTableCellDelegate(TVKTableView* table);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TVKTableView* m_table;
};

class TVKTableView : public QTableView {
    Q_OBJECT
public:
    explicit TVKTableView(QWidget* parent = nullptr);

    QString backgroundColorName() const { return m_backgroundColorName; }
    void setBackgroundColorName(const QString& name);
    QString alternateBackgroundColorName() const { return m_alternateBackgroundColorName; }
    void setAlternateBackgroundColorName(const QString& name);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool transparent);
    // Wheel events and presses go to the enclosing view.
    bool ignoreScrolling() const { return m_ignoreScrolling; }
    void setIgnoreScrolling(bool ignore) { m_ignoreScrolling = ignore; }
    // Kept for the layouts; drawing does not read it.
    bool drawRoundedGrid() const { return m_drawRoundedGrid; }
    void setDrawRoundedGrid(bool draw) { m_drawRoundedGrid = draw; }

    TVKTableViewDelegate* tableDelegate() const { return m_delegate; }
    void setTableDelegate(TVKTableViewDelegate* delegate) { m_delegate = delegate; }
    // The table's own menu, shown for a right click outside the rows.
    QMenu* tableMenu() const { return m_tableMenu; }
    void setTableMenu(QMenu* menu) { m_tableMenu = menu; }

    bool isOpaque() const { return !m_transparent; }
    // The colour below the rows: the alternate one after an odd number of rows.
    std::optional<QColor> backgroundFillColor() const;
    void drawBackgroundInClipRect(QPainter& painter, const QRectF& clip) const;
    // How row `row` of this table is drawn.
    TVKRowStyle rowStyle(int row, bool selected) const;
    // The menu for a viewport point: no value leaves Qt's default handling.
    std::optional<QMenu*> menuForPosition(const QPoint& viewportPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateOpacity();

    QString m_backgroundColorName;
    QString m_alternateBackgroundColorName;
    bool m_transparent = false;
    bool m_ignoreScrolling = false;
    bool m_drawRoundedGrid = false;
    TVKTableViewDelegate* m_delegate = nullptr;
    QMenu* m_tableMenu = nullptr;
};
