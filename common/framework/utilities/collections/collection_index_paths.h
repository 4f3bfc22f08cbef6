#pragma once
// Index paths as arrays of numbers (the form a selection is saved in), and back.
// Numbers are QVariant unsigned 64-bit integers.

#include "common/framework/utilities/collections/collection_key_paths.h"
#include "platform/foundation/index_path.h"

#include <optional>

// One number per position, in order; none for an empty index path.
std::optional<QVariantList> kxf_indexes(const platform::IndexPath& indexPath);

// The index path of a list of numbers (an empty list gives the empty path).
// Every entry must be a whole number >= 0 (any integer type, or a double with
// no fraction); anything else throws KXCollectionException
// "NSInvalidArgumentException".
platform::IndexPath kxf_indexPathWithIndexes(const QVariantList& indexes);

// One index path per list of numbers (each entry a QVariantList).
QList<platform::IndexPath> kxf_indexPathsFromArraysOfIndexes(const QVariantList& arrays);

// One list of numbers per index path, each a QVariantList; an empty index path
// gives an empty list.
QVariantList kxf_arraysOfIndexesFromIndexPaths(const QList<platform::IndexPath>& indexPaths);
