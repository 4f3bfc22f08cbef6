#pragma once
// Outline views that remember which rows were expanded and selected, in the user
// defaults.
//
// An item's value for a key is its model data under the role the model names so
// (QAbstractItemModel::roleNames); a model without that role has no value for the
// key, and its items are skipped. The expanded nodes are stored as the list of those
// values; a selection as the rows' index paths, each an array of numbers.
// Main thread.

#include <QList>
#include <QModelIndex>
#include <QString>

class QItemSelectionModel;
class QTreeView;

namespace platform {
class UserDefaults;
}

// The items of the visible rows, top to bottom, that are expanded.
QList<QModelIndex> kxf_expandedItems(const QTreeView* view);
void kxf_expandItems(QTreeView* view, const QList<QModelIndex>& items);

// Writes the expanded items' values for the key under the defaults key; removes the
// defaults key when no row is expanded.
void kxf_storeExpandedNodesUsingValueFromKey(const QTreeView* view, const QString& key, const QString& defaultsKey,
                                             platform::UserDefaults& defaults);
// Counts the visible rows once, then for each row index below that count takes the
// item now at that row (expansions shift later rows down) and expands it when its
// value for the key is one of the stored values.
void kxf_restoreExpandedNodesUsingValueFromKey(QTreeView* view, const QString& key, const QString& defaultsKey,
                                               const platform::UserDefaults& defaults);

// The items of the selected rows, in row order (top to bottom).
QList<QModelIndex> kxf_selectedItems(const QTreeView* view);
QModelIndex kxf_firstSelectedItem(const QTreeView* view);
// Selects exactly the rows of the items.
void kxf_selectItems(QTreeView* view, const QList<QModelIndex>& items);

// The selection's rows as index paths, stored and restored under the defaults key.
void kxf_storeSelectionWithUserDefaultsKey(const QItemSelectionModel* selection, const QString& defaultsKey,
                                           platform::UserDefaults& defaults);
void kxf_restoreSelectionFromUserDefaultsKey(QItemSelectionModel* selection, const QString& defaultsKey,
                                             const platform::UserDefaults& defaults);
