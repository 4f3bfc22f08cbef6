/*
 * Turns a table's selection into tab-separated text and puts it on the clipboard. The shortcut's
 * action calls kxf_copy, which chooses between the row and the column form and replaces the
 * clipboard's content. The row form first asks the delegate, which is stored as a dynamic property
 * on the table itself, so no separate registry is needed.
 */
#include "desktop/support/table_copy.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QTableView>

#include <algorithm>

namespace {

const char* const kDelegateProperty = "tvkCopyableDelegate";

// Null when no delegate was set, when it has been destroyed, or when the object does not implement
// the interface; rows are then copied cell by cell.
const TVKTableViewCopyableDelegate* copyableDelegate(const QTableView* table) {
    auto* object = table->property(kDelegateProperty).value<QPointer<QObject>>().data();
    return dynamic_cast<const TVKTableViewCopyableDelegate*>(object);
}

QString cellText(const QTableView* table, int row, int column) {
    return table->model()->index(row, column).data(Qt::DisplayRole).toString();
}

// The selection model lists indexes in no promised order; sorting gives the order of the model.
QList<int> sorted(const QModelIndexList& indexes, bool rows) {
    QList<int> numbers;
    for (const QModelIndex& index : indexes) numbers.append(rows ? index.row() : index.column());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace

void kxf_setCopyableDelegate(QTableView* table, QObject* delegate) {
    table->setProperty(kDelegateProperty, QVariant::fromValue(QPointer<QObject>(delegate)));
}

QString kxf_copyRows(const QTableView* table) {
    QString text;
    if (!table->model() || !table->selectionModel()) return text;
    const TVKTableViewCopyableDelegate* delegate = copyableDelegate(table);
    const int columns = table->model()->columnCount();
    // selectedRows counts only rows selected in full, so a few single cells do not make a row
    // copy.
    for (int row : sorted(table->selectionModel()->selectedRows(), true)) {
        std::optional<QString> line = delegate ? delegate->tableViewStringValueForRow(table, row) : std::nullopt;
        if (!line) {
            QStringList cells;
            // Cells "a" and "b" give "a", tab, "b", with no tab after the last.
            for (int column = 0; column < columns; ++column) cells.append(cellText(table, row, column));
            line = cells.join(QLatin1Char('\t'));
        }
        text += *line + QLatin1Char('\n');
    }
    return text;
}

QString kxf_copyColumns(const QTableView* table) {
    QString text;
    if (!table->model()) return text;
    const QList<int> columns = table->selectionModel() ? sorted(table->selectionModel()->selectedColumns(), false) : QList<int>();
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        // Unlike in the row form, the tab follows each cell: "a" and "b" give "a", tab, "b", tab.
        for (int column : columns) text += cellText(table, row, column) + QLatin1Char('\t');
        text += QLatin1Char('\n');
    }
    return text;
}

void kxf_copy(const QTableView* table) {
    const bool rows = table->selectionModel() && !table->selectionModel()->selectedRows().isEmpty();
    auto* data = new QMimeData;
    data->setText(rows ? kxf_copyRows(table) : kxf_copyColumns(table));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void kxf_installCopyCommand(QTableView* table) {
    auto* copy = new QAction(table);
    copy->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to focus in the table or its children, so that other widgets of the
    // window keep their own copy command.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(copy, &QAction::triggered, table, [table] { kxf_copy(table); });
    table->addAction(copy);
}
