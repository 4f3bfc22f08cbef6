#pragma once
// The TVKNewsItem entity class: a news item of the maker's service, shown in the
// activity window. The items are replaced as a whole with every news answer.

#include "common/model/entities/tvk_news_item_base.h"
#include "common/model/managed_object_extensions.h"

#include <QVariantList>

class TVKNewsItem : public TVKNewsItemBase {
public:
    // Deletes every news item of the context, inserts one per dictionary of the
    // answer ("display_date", "title", "content", "link"; entries that are no
    // dictionaries are skipped) and saves the context with its parent. Answers the
    // save's result.
    static bool saveUpdatedNewsItems(const QVariantList& items, const ManagedObjectContextPtr& context,
                                     platform::Error* error = nullptr);
    // Every news item of the context, newest newsDate first; empty on a failed fetch
    // (logged).
    static QList<std::shared_ptr<TVKNewsItem>> newsworthyItemsFromContext(const ManagedObjectContextPtr& context);

    // A "display_date" text, "2013-05-01T12:34:56Z": a UTC time, as every date of the
    // service. No date for a text that does not fit.
    static platform::Date newsDateFromString(const QString& text);

protected:
    TVKNewsItem() = default;
};
