#pragma once
// The TVKLogEntry entity class: one message of the activity log ("Success", "Error"
// or "Warning"), written by the message log.

#include "common/model/entities/tvk_log_entry_base.h"
#include "common/model/managed_object_extensions.h"

class TVKLogEntry : public TVKLogEntryBase {
public:
    static inline const QString kSeveritySuccess = QStringLiteral("Success");
    static inline const QString kSeverityError = QStringLiteral("Error");
    static inline const QString kSeverityWarning = QStringLiteral("Warning");
    static constexpr int kTopEntryCount = 50;

    bool isSuccess() const { return severity() == kSeveritySuccess; }
    bool isError() const { return severity() == kSeverityError; }
    bool isWarning() const { return severity() == kSeverityWarning; }
    // An error or warning the user has neither read nor cleared.
    bool isActiveError() const { return !read() && !cleared() && (isError() || isWarning()); }

    // The 50 newest entries, newest messageDate first. Entries of the same date come
    // newest written first, and the cut at 50 keeps the ones written last. A failed
    // fetch answers none with the error.
    static std::optional<QList<std::shared_ptr<TVKLogEntry>>> findTop50WithContext(const ManagedObjectContextPtr& context,
                                                                                   platform::Error* error = nullptr);

protected:
    TVKLogEntry() = default;
};
