#pragma once
// The copy command of tables: the selected rows, or else the selected columns, as
// tab-separated text on the clipboard (plain text only).
//
// Rows: for each selected row, top to bottom, the copyable delegate's text for the
// row when it gives one, else the displayed text of every column (hidden ones too)
// joined by tabs; each row ends with a line feed. Columns: for each row of the
// table, each selected column's text followed by a tab (after the last one too),
// then a line feed. With nothing selected: one line feed per row. Main thread.

#include <QObject>
#include <QString>

#include <optional>

class QTableView;

// Gives the whole text of one row for the copy command. An object that implements it
// is also a QObject, set on the table with kxf_setCopyableDelegate.
class TVKTableViewCopyableDelegate {
public:
    virtual ~TVKTableViewCopyableDelegate() = default;
    // No value: the row is copied cell by cell.
    virtual std::optional<QString> tableViewStringValueForRow(const QTableView* table, int row) const = 0;
};

// The delegate (a QObject that implements TVKTableViewCopyableDelegate), kept weakly.
void kxf_setCopyableDelegate(QTableView* table, QObject* delegate);

QString kxf_copyRows(const QTableView* table);
QString kxf_copyColumns(const QTableView* table);
// The rows when at least one is selected, else the columns, onto the clipboard.
void kxf_copy(const QTableView* table);
// Binds the standard copy shortcut, while the table has focus, to kxf_copy.
void kxf_installCopyCommand(QTableView* table);
