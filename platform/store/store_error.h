/*
 * Gives the object store one error domain and the numbered causes within it; storeError joins a
 * code, a description and an optional reason into an Error of that domain.
 */
#pragma once
// Errors of the object store: domain and codes.

#include "platform/foundation/error.h"

namespace platform::store {

inline const QString kStoreErrorDomain = QStringLiteral("platform.store");

// Each number is written out, so a name added in a gap leaves the others unchanged.
enum StoreErrorCode : qint64 {
    ModelFileUnreadable = 1,
    ModelInvalid = 2,
    StoreFileMissing = 10,
    StoreOpenFailed = 11,
    StoreNotAStore = 12,
    ModelVersionMismatch = 13,
    InvalidStoreOption = 14,
    StoreClosed = 15,
    SqliteFailure = 20,
    PredicateSyntax = 30,
    UnknownKey = 31,
    InvalidPredicate = 32,
    MissingVariable = 33,
    InvalidFetchRequest = 40,
    RowNotFound = 41,
    InvalidValue = 42,
};

inline Error storeError(StoreErrorCode code, const QString& description, const QString& reason = QString()) {
    return Error::make(kStoreErrorDomain, code, description, reason);
}

}  // namespace platform::store
