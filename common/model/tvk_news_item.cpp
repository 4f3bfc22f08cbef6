/*
 * Replaces the stored news items with a freshly received list and reads them back newest first.
 * Each received map becomes one entity whose texts go through textEntry and whose date goes
 * through newsDateFromString. The new items are saved together after the loop, not one by one.
 */
#include "common/model/tvk_news_item.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/outside_names.h"
#include "platform/foundation/date_formatter.h"

#include <QDebug>

namespace {

QString textEntry(const QVariantMap& data, const QString& key) {
    const QVariant value = data.value(key);
    // A missing entry and an explicit null both become a null string; other values are converted
    // to text where QVariant can do so.
    if (platform::isMissingOrNull(value) || value.isNull()) return QString();
    return value.toString();
}

}  // namespace

platform::Date TVKNewsItem::newsDateFromString(const QString& text) {
    // The trailing Z means UTC: read in the user's zone, the items would shift by
    // the zone's offset.
    return Formatters::utcServerDateFormatter().dateFromString(text);
}

bool TVKNewsItem::saveUpdatedNewsItems(const QVariantList& items, const ManagedObjectContextPtr& context,
                                       platform::Error* error) {
    // This failure leaves the error untouched, so a caller cannot count on a message with every
    // false.
    if (!context) return false;
    // Has to come before the inserts, as it addresses the whole entity and not a list of old
    // items. An empty list therefore leaves no news.
    tvk_deleteAllFromContext(tvk_entityName(), context);
    outside_names::Cuts cuts;
    for (const QVariant& item : items) {
        // An entry that is not a map is passed over, and the remaining ones are still stored.
        if (item.typeId() != QMetaType::QVariantMap && item.typeId() != QMetaType::QVariantHash) continue;
        const QVariantMap data = item.toMap();
        auto news = tvk_insertIntoContext<TVKNewsItem>(context);
        if (!news) continue;
        news->setNewsDate(newsDateFromString(textEntry(data, QStringLiteral("display_date"))));
        // The title alone is bounded; content and link are stored at the length received.
        news->setTitle(cuts.bound(textEntry(data, QStringLiteral("title")), QStringLiteral("news title")));
        news->setContent(textEntry(data, QStringLiteral("content")));
        news->setLink(textEntry(data, QStringLiteral("link")));
    }
    cuts.log("TVKNewsItem");
    return tvk_saveWithParent(context, error);
}

QList<std::shared_ptr<TVKNewsItem>> TVKNewsItem::newsworthyItemsFromContext(const ManagedObjectContextPtr& context) {
    if (!context) return {};
    platform::store::FetchRequest request;
    request.entityName = tvk_entityName();
    // The false asks for descending order, which puts the latest date first.
    request.sortDescriptors = {{QStringLiteral("newsDate"), false}};
    platform::Error error;
    auto found = tvk_executeFetchRequest(context, request, &error);
    if (!found) {
        qWarning().noquote() << QStringLiteral("Error fetching news items: %1").arg(error.debugString());
        return {};
    }
    return tvk_typed<TVKNewsItem>(*found);
}
