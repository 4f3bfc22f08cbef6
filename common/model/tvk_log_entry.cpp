#include "common/model/tvk_log_entry.h"

#include <algorithm>

namespace {

using platform::store::ObjectId;

// Which of two entries was written later: saved rows by their keys (given in the
// order the objects were made), unsaved ones after every saved one, by their
// temporary numbers (made in order as well).
bool writtenLater(const ObjectId& a, const ObjectId& b) {
    if (a.isTemporary() != b.isTemporary()) return a.isTemporary();
    if (a.isTemporary()) return a.temporaryNumber() > b.temporaryNumber();
    return a.primaryKey() > b.primaryKey();
}

// Absent dates last, as the store sorts them in a descending fetch.
bool newerFirst(const std::shared_ptr<TVKLogEntry>& a, const std::shared_ptr<TVKLogEntry>& b) {
    const platform::Date da = a->messageDate();
    const platform::Date db = b->messageDate();
    if (da.isNull() != db.isNull()) return db.isNull();
    if (!da.isNull() && da != db) return db < da;
    return writtenLater(a->objectId(), b->objectId());
}

}  // namespace

std::optional<QList<std::shared_ptr<TVKLogEntry>>> TVKLogEntry::findTop50WithContext(const ManagedObjectContextPtr& context,
                                                                                     platform::Error* error) {
    platform::store::FetchRequest request;
    request.entityName = tvk_entityName();
    request.sortDescriptors = {{QStringLiteral("messageDate"), false}};
    request.fetchLimit = kTopEntryCount;
    auto found = tvk_executeFetchRequest(context, request, error);
    if (!found) return std::nullopt;
    QList<std::shared_ptr<TVKLogEntry>> entries = tvk_typed<TVKLogEntry>(*found);
    if (entries.size() == kTopEntryCount) {
        // The store orders equal dates oldest first, so the limit may have cut newer
        // entries of the last date: take that whole date again.
        const platform::Date last = entries.last()->messageDate();
        const QVariantList arguments = last.isNull() ? QVariantList() : QVariantList{QVariant::fromValue(last)};
        auto sameDate = tvk_findInContext(
            tvk_entityName(), context, last.isNull() ? QStringLiteral("messageDate == nil") : QStringLiteral("messageDate == %@"),
            arguments, error);
        if (!sameDate) return std::nullopt;
        entries.removeIf([&](const std::shared_ptr<TVKLogEntry>& e) { return e->messageDate() == last; });
        entries += tvk_typed<TVKLogEntry>(*sameDate);
    }
    std::stable_sort(entries.begin(), entries.end(), newerFirst);
    if (entries.size() > kTopEntryCount) entries.resize(kTopEntryCount);
    return entries;
}
