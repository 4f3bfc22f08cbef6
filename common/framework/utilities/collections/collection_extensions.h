#pragma once
// The collection extensions of the framework: free functions over QList, QSet,
// QHash and QMap that turn lists of objects into lookup tables and groups, plus
// a few array, dictionary, index-path and object helpers.
//
// How objects and values are seen (see collection_key_paths.h and
// platform/foundation/key_value_coding.h):
//   - an element's key-path value is read with kxf_valueForKeyPath(element, path),
//     a customization point; a missing value is an invalid QVariant;
//   - the null placeholder is a QVariant holding std::nullptr_t
//     (platform::nullValue()); objects travel as std::shared_ptr<KeyValueCoding>;
//   - keys made from values are platform::VariantKey.
// Every operation returns a new collection unless its name says it changes its
// argument (the mutable-array operations).

#include "common/framework/utilities/collections/collection_arrays.h"
#include "common/framework/utilities/collections/collection_dictionaries.h"
#include "common/framework/utilities/collections/collection_grouping.h"
#include "common/framework/utilities/collections/collection_index_paths.h"
#include "common/framework/utilities/collections/collection_key_paths.h"
#include "common/framework/utilities/collections/collection_matching.h"
#include "common/framework/utilities/collections/collection_mutable_arrays.h"
#include "common/framework/utilities/collections/collection_objects.h"
#include "common/framework/utilities/collections/collection_property_lists.h"
#include "common/framework/utilities/collections/collection_sets.h"
