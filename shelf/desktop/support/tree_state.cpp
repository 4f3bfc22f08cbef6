/*
 * Saves and restores the state of a tree view in two different ways. Expanded rows are remembered
 * by a value of the item, so they are found again after the rows change order; selected rows are
 * remembered by position. Restoring expansion only opens rows and leaves others as they are, while
 * restoring a selection replaces the current one. The helpers list the visible rows and translate
 * between model indexes and index paths.
 */
#include "shelf/desktop/support/tree_state.h"

#include "common/framework/utilities/collections/collection_index_paths.h"
#include "platform/foundation/user_defaults.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {

// Starts at the first row below the view's root and follows indexBelow(), which enters expanded
// parents only. Items inside a collapsed parent are therefore missing, even if they were expanded
// themselves. An empty model gives an invalid first index and so an empty list.
QList<QModelIndex> visibleRows(const QTreeView* view) {
    QList<QModelIndex> rows;
    if (!view->model()) return rows;
    for (QModelIndex index = view->model()->index(0, 0, view->rootIndex()); index.isValid(); index = view->indexBelow(index))
        rows.append(index);
    return rows;
}

std::optional<int> roleForKey(const QAbstractItemModel* model, const QString& key) {
    const QHash<int, QByteArray> names = model->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (QString::fromUtf8(it.value()) == key) return it.key();
    return std::nullopt;
}

// Climbs from the item to the top and puts each row number in front: the third child of the first
// top-level row becomes [0, 2]. The column is not kept, and an invalid index gives an empty path.
platform::IndexPath indexPath(QModelIndex index) {
    QList<quint64> rows;
    for (; index.isValid(); index = index.parent()) rows.prepend(quint64(index.row()));
    return platform::IndexPath(rows);
}

// The reverse of indexPath(), always in column 0. A row that no longer exists ends the descent
// with an invalid index, as does an empty path.
QModelIndex indexForPath(const QAbstractItemModel* model, const platform::IndexPath& path) {
    QModelIndex index;
    for (quint64 row : path.indexes()) {
        index = model->index(int(row), 0, index);
        if (!index.isValid()) return {};
    }
    return index;
}

// Tree order: the order of the rows from top to bottom when every parent is open.
bool inTreeOrder(const QModelIndex& a, const QModelIndex& b) { return indexPath(a).indexes() < indexPath(b).indexes(); }

}  // namespace

QList<QModelIndex> kxf_expandedItems(const QTreeView* view) {
    QList<QModelIndex> expanded;
    for (const QModelIndex& index : visibleRows(view))
        if (view->isExpanded(index)) expanded.append(index);
    return expanded;
}

void kxf_expandItems(QTreeView* view, const QList<QModelIndex>& items) {
    for (const QModelIndex& item : items) view->expand(item);
}

void kxf_storeExpandedNodesUsingValueFromKey(const QTreeView* view, const QString& key, const QString& defaultsKey,
                                             platform::UserDefaults& defaults) {
    const QList<QModelIndex> expanded = kxf_expandedItems(view);
    if (expanded.isEmpty()) {
        defaults.remove(defaultsKey);
        return;
    }
    // The model is certain to exist here, because without one the list of expanded items is empty
    // and the method has returned.
    const std::optional<int> role = roleForKey(view->model(), key);
    // Without a matching role this stays empty and is stored so, which the restore treats as
    // nothing to do.
    QVariantList values;
    for (const QModelIndex& item : expanded)
        if (role) values.append(item.data(*role));
    defaults.setValue(defaultsKey, values);
}

void kxf_restoreExpandedNodesUsingValueFromKey(QTreeView* view, const QString& key, const QString& defaultsKey,
                                               const platform::UserDefaults& defaults) {
    const QVariantList stored = defaults.listForKey(defaultsKey);
    if (stored.isEmpty() || !view->model()) return;
    const std::optional<int> role = roleForKey(view->model(), key);
    if (!role) return;
    const qsizetype count = visibleRows(view).size();
    for (qsizetype row = 0; row < count; ++row) {
        // Listed anew on each turn, because expanding a row puts its children right below it: once
        // row 0 is open, row 1 is its first child, which can then be expanded too.
        const QList<QModelIndex> rows = visibleRows(view);
        if (row >= rows.size()) break;
        // Compares values, not positions, so items that share a stored value are all expanded when
        // the loop reaches them.
        if (stored.contains(rows[row].data(*role))) view->expand(rows[row]);
    }
}

QList<QModelIndex> kxf_selectedItems(const QTreeView* view) {
    if (!view->selectionModel()) return {};
    QList<QModelIndex> selected = view->selectionModel()->selectedRows();
    // selectedRows() promises no order. Comparing paths puts a parent before its children and
    // those before the next sibling: [1], [1, 0], [2].
    std::sort(selected.begin(), selected.end(), inTreeOrder);
    return selected;
}

QModelIndex kxf_firstSelectedItem(const QTreeView* view) {
    const QList<QModelIndex> selected = kxf_selectedItems(view);
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void kxf_selectItems(QTreeView* view, const QList<QModelIndex>& items) {
    if (!view->selectionModel()) return;
    // Collected first and applied in one call, as ClearAndSelect on each item would leave only the
    // last one selected. An empty list clears the selection.
    QItemSelection selection;
    for (const QModelIndex& item : items) selection.select(item, item);
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The selection model must not be null. Unlike the expanded nodes, an empty selection is written
// too and does not remove the key.
void kxf_storeSelectionWithUserDefaultsKey(const QItemSelectionModel* selection, const QString& defaultsKey,
                                           platform::UserDefaults& defaults) {
    QList<platform::IndexPath> paths;
    for (const QModelIndex& index : selection->selectedRows()) paths.append(indexPath(index));
    std::sort(paths.begin(), paths.end(),
              [](const platform::IndexPath& a, const platform::IndexPath& b) { return a.indexes() < b.indexes(); });
    defaults.setValue(defaultsKey, kxf_arraysOfIndexesFromIndexPaths(paths));
}

void kxf_restoreSelectionFromUserDefaultsKey(QItemSelectionModel* selection, const QString& defaultsKey,
                                             const platform::UserDefaults& defaults) {
    QList<platform::IndexPath> paths;
    try {
        paths = kxf_indexPathsFromArraysOfIndexes(defaults.listForKey(defaultsKey));
    } catch (const KXCollectionException&) {
        paths.clear();  // a damaged preference restores an empty selection
    }
    QItemSelection rows;
    for (const platform::IndexPath& path : paths) {
        // A path names a place, not an item: if rows were inserted above, it selects whatever
        // stands there now. Paths that lead nowhere are skipped.
        const QModelIndex index = indexForPath(selection->model(), path);
        if (index.isValid()) rows.select(index, index);
    }
    // Runs even when no path was usable, and then leaves nothing selected.
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
