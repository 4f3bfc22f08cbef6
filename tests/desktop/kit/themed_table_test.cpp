// Themed tables: the fill below the rows by row-count parity, row parity and
// selection colours, presses only on rows, menus, the hand-off of presses and wheel
// events, and the text field that reports presses.
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/delegating_table_view.h"
#include "desktop/kit/themed_table.h"

#include "kit_test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

namespace {

const QString kNormal = QStringLiteral("sourceListTableViewBackgroundColor");
const QString kAlternate = QStringLiteral("sourceListTableViewAlternateBackgroundColor");

// Looks the colour up at the time of the call. A key the theme does not know comes back as an
// invalid colour, so tests that rely on a key check it first.
QColor theme(const QString& key) { return TVKColorList::sharedColorList().colorWithKey(key); }

// The model is declared before the view, so it is destroyed after it and the view never outlives
// its data. The members keep this order for that reason.
struct Table {
    QStandardItemModel model;
    TVKTableView view;

    explicit Table(int rows) : model(rows, 1) {
        // The model takes ownership of the items.
        for (int r = 0; r < rows; ++r) model.setItem(r, 0, new QStandardItem(QString("Row %1").arg(r)));
        view.setModel(&model);
        view.resize(200, 240);
        // rowPoint counts rows from the top of the viewport; the hidden header takes no space
        // above them.
        view.horizontalHeader()->hide();
        view.setColumnWidth(0, 180);
        view.setBackgroundColorName(kNormal);
        view.setAlternateBackgroundColorName(kAlternate);
    }
    // Row 0 stands for all rows, so the table needs at least one row and rows of equal height.
    int pitch() const { return view.rowHeight(0); }
    // The middle of a row: with a pitch of 24, row 2 gives 2 * 24 + 12 = 60. A row past the last
    // one gives a point below the rows. Scrolling is not taken into account.
    QPoint rowPoint(int row) const { return QPoint(20, row * pitch() + pitch() / 2); }
};

}  // namespace

TEST(TVKTableView, FillBelowTheRowsFollowsTheRowCount) {
    // Invalid colours could make the comparisons below agree for the wrong reason.
    ASSERT_TRUE(theme(kNormal).isValid() && theme(kAlternate).isValid());
    // The fill takes the colour that the next row would have. Three rows are numbered 0 to 2, so
    // row 3 would follow, which is odd and alternate; after four rows comes row 4, which is even
    // and normal. Without an alternate name the normal colour is used, and a name the theme lacks
    // gives white.
    struct Case {
        int rows;
        QString alternate;
        QString normal;
        QColor expected;
    } cases[] = {{3, kAlternate, kNormal, theme(kAlternate)},
                 {4, kAlternate, kNormal, theme(kNormal)},
                 {3, QString(), kNormal, theme(kNormal)},
                 {4, kAlternate, QStringLiteral("noSuchColourInTheTheme"), QColor(Qt::white)}};
    for (const Case& c : cases) {
        Table table(c.rows);
        table.view.setBackgroundColorName(c.normal);
        table.view.setAlternateBackgroundColorName(c.alternate);
        EXPECT_EQ(table.view.backgroundFillColor(), std::optional<QColor>(c.expected)) << c.rows;
        // The red backdrop would show through at the sampled point if the table left that area
        // unpainted.
        const QImage image = render(&table.view, 1.0, Qt::red);
        EXPECT_TRUE(near(at(image, 100, 230), c.expected)) << c.rows;
    }
}

TEST(TVKTableView, RowsAlternateAndSelectionUsesTheThemeColour) {
    Table table(4);
    table.view.selectRow(2);
    const QImage image = render(&table.view);
    const int p = table.pitch();
    // The samples lie 2 pixels under the top of each row and far to the right of the short labels,
    // so they hit background and not text.
    EXPECT_TRUE(near(at(image, 170, 0 * p + 2), theme(kNormal)));
    EXPECT_TRUE(near(at(image, 170, 1 * p + 2), theme(kAlternate)));
    EXPECT_TRUE(near(at(image, 170, 2 * p + 2), theme("tableViewSelectionColor")));
    // The selected row still counts: row 3 keeps its odd colour below it.
    EXPECT_TRUE(near(at(image, 170, 3 * p + 2), theme(kAlternate)));
}

TEST(TVKTableView, TransparentTableDrawsNothingAndIsNotOpaque) {
    Table table(3);
    table.view.setTransparent(true);
    EXPECT_FALSE(table.view.isOpaque());
    EXPECT_FALSE(table.view.backgroundFillColor().has_value());
    // With this attribute on, Qt would expect the viewport to paint all of its pixels and would
    // not draw what lies behind it.
    EXPECT_FALSE(table.view.viewport()->testAttribute(Qt::WA_OpaquePaintEvent));
    // A transparent table still marks its selection, with a colour of its own, but its rows have
    // no background.
    const TVKRowStyle row = table.view.rowStyle(1, true);
    EXPECT_EQ(row.selectionColor(), theme("transparentTableViewSelectionColor"));
    EXPECT_FALSE(row.backgroundColor().has_value());
}

TEST(TVKTableView, PressesCountOnlyOnRows) {
    Table table(3);
    table.view.show();
    table.view.selectRow(1);
    // Ten pitches down is well below the last of three rows; a press there must leave the
    // selection alone.
    QTest::mouseClick(table.view.viewport(), Qt::LeftButton, {}, QPoint(20, 10 * table.pitch()));
    EXPECT_EQ(table.view.selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(table.view.selectionModel()->isRowSelected(1));
    // A right press on another row must not move the selection either.
    QTest::mouseClick(table.view.viewport(), Qt::RightButton, {}, table.rowPoint(0));
    EXPECT_TRUE(table.view.selectionModel()->isRowSelected(1));
    // A left press on a row does move it, which shows that the clicks above reached the table and
    // were turned down.
    QTest::mouseClick(table.view.viewport(), Qt::LeftButton, {}, table.rowPoint(2));
    EXPECT_TRUE(table.view.selectionModel()->isRowSelected(2));
    EXPECT_FALSE(table.view.selectionModel()->isRowSelected(1));
}

namespace {
// The answer has three states: an empty optional means the delegate did not answer, a null pointer
// means no menu, and a pointer is the menu to show. askedRow starts at -2, which is no row, so a
// missing call can be told from a call.
struct MenuDelegate : TVKTableViewDelegate {
    std::optional<QMenu*> answer;
    int askedRow = -2;
    std::optional<QMenu*> tableViewContextMenuForRow(TVKTableView*, int row) override {
        askedRow = row;
        return answer;
    }
};

// Counts the presses that reach the view around the table.
struct Enclosing : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};
}  // namespace

TEST(TVKTableView, RowMenusComeFromTheDelegateAndTheTable) {
    Table table(3);
    QMenu own;
    QMenu rowMenu;
    MenuDelegate delegate;
    table.view.setTableMenu(&own);
    table.view.setTableDelegate(&delegate);

    delegate.answer = nullptr;  // the delegate answers "no menu"
    // The result must hold a value, and that value must be null. An empty optional would mean that
    // Qt's default applies.
    EXPECT_EQ(table.view.menuForPosition(table.rowPoint(1)), std::optional<QMenu*>(nullptr));
    EXPECT_EQ(delegate.askedRow, 1);
    delegate.answer = &rowMenu;
    EXPECT_EQ(table.view.menuForPosition(table.rowPoint(2)), std::optional<QMenu*>(&rowMenu));
    // Cleared because the value left by the last question would hide whether the delegate was
    // asked again.
    delegate.askedRow = -2;
    EXPECT_EQ(table.view.menuForPosition(QPoint(20, 9 * table.pitch())), std::optional<QMenu*>(&own));
    EXPECT_EQ(delegate.askedRow, -2);  // outside the rows the delegate is not asked
    delegate.answer = std::nullopt;  // not answered: Qt's default
    // The table's own menu is still set, but it serves only the area outside the rows and does not
    // stand in for a missing answer.
    EXPECT_FALSE(table.view.menuForPosition(table.rowPoint(0)).has_value());
}

TEST(TVKTableView, IgnoreScrollingHandsPressesAndWheelOn) {
    for (bool ignore : {false, true}) {
        Enclosing outer;
        auto* layout = new QVBoxLayout(&outer);
        Table table(30);  // enough rows for the table itself to scroll
        // The view is a member of a local object, yet it becomes a child of outer, which deletes
        // the children it still has when it is destroyed.
        table.view.setParent(&outer);
        layout->addWidget(&table.view);
        table.view.setIgnoreScrolling(ignore);
        outer.resize(220, 260);
        outer.show();
        QTest::mouseClick(table.view.viewport(), Qt::LeftButton, {}, table.rowPoint(1));
        // An angle of -120 is one notch of a mouse wheel, scrolling down.
        QWheelEvent wheel(QPointF(20, 20), table.view.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table.view.viewport(), &wheel);
        // An ignored press travels up to the parent widget. A handled one stops at the table, so
        // the parent counts nothing.
        EXPECT_EQ(outer.presses, ignore ? 1 : 0);
        // Qt hands on only spontaneous wheel events; an ignored one is what it hands on.
        EXPECT_EQ(wheel.isAccepted(), !ignore);
        // A press that is handed on must not select the row as well.
        EXPECT_EQ(table.view.selectionModel()->isRowSelected(1), !ignore);
        // Takes the view back from outer, which must not delete a member of table.
        table.view.setParent(nullptr);
    }
}

TEST(TVKTableRowView, ParityPicksTheColourAndSelectionTurnsTheInteriorDark) {
    // Odd rows take the alternate colour and even rows the normal one; with no alternate name, odd
    // row 5 is normal too.
    struct Case {
        qint64 row;
        QString alternate;
        QColor expected;
    } cases[] = {{5, kAlternate, theme(kAlternate)}, {4, kAlternate, theme(kNormal)}, {5, QString(), theme(kNormal)}};
    for (const Case& c : cases) {
        TVKTableRowView row;
        row.resize(60, 20);
        row.setBackgroundColorName(kNormal);
        row.setAlternateBackgroundColorName(c.alternate);
        row.setRow(c.row);
        EXPECT_TRUE(near(at(render(&row, 1.0, Qt::red), 30, 10), c.expected)) << c.row;
        EXPECT_EQ(row.interiorBackgroundStyle(), TVKBackgroundStyle::Light);
        row.setSelected(true);
        EXPECT_EQ(row.interiorBackgroundStyle(), TVKBackgroundStyle::Dark);
        // The selection colour replaces the parity colour in all three cases.
        EXPECT_TRUE(near(at(render(&row), 30, 10), theme("tableViewSelectionColor")));
    }
    TVKTableRowView transparent;
    transparent.resize(20, 20);
    transparent.setTransparent(true);
    // Nothing is painted, so the red backdrop comes through exactly and needs no tolerance.
    EXPECT_EQ(at(render(&transparent, 1.0, Qt::red), 10, 10), QColor(Qt::red));
}

TEST(TVKTableCellView, TextColourFollowsTheRowWhileEnabled) {
    TVKTableCellView cell;
    QLineEdit field;
    cell.setColoredTextField(&field);
    cell.setBackgroundStyle(TVKBackgroundStyle::Dark);
    // On a dark row the text borrows the application's window colour; on a light one it takes a
    // colour from the theme.
    EXPECT_EQ(field.palette().color(QPalette::Text), QApplication::palette().color(QPalette::Window));
    cell.setBackgroundStyle(TVKBackgroundStyle::Light);
    EXPECT_EQ(field.palette().color(QPalette::Text), theme("inAppPurchaseTextColor"));
    field.setEnabled(false);
    cell.setBackgroundStyle(TVKBackgroundStyle::Dark);
    // palette() now reads the disabled colour group, so the light colour has to hold there too.
    // The change to a dark row does not reach a disabled field.
    EXPECT_EQ(field.palette().color(QPalette::Text), theme("inAppPurchaseTextColor"));
}

namespace {
// The cursor is noted during the call itself, so it shows whether the field had already dealt with
// the press. -1 is no cursor position and marks a call that never came.
struct PressDelegate : DelegatingTextFieldDelegate {
    int presses = 0;
    int cursorAtPress = -1;
    void textFieldMouseDown(DelegatingTextField* field) override {
        ++presses;
        cursorAtPress = field->cursorPosition();
    }
};
}  // namespace

TEST(DelegatingTextField, ReportsPressesAfterHandlingThem) {
    DelegatingTextField field;
    field.setText("abcdef");
    field.resize(200, 24);
    field.show();
    field.setCursorPosition(6);
    PressDelegate delegate;
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(3, 12));  // no delegate yet
    // The first click moved the cursor to the start. Without putting it back at 6, a 0 after the
    // next click would prove nothing.
    field.setCursorPosition(6);
    field.setFieldDelegate(&delegate);
    // x = 3 lies at the left edge of the text, before the first letter, so the press puts the
    // cursor at 0.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(3, 12));
    EXPECT_EQ(delegate.presses, 1);
    EXPECT_EQ(delegate.cursorAtPress, 0);  // the field moved its cursor first
}
