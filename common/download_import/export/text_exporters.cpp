/*
 * Builds the lines of the two exports from the store. Each builder starts with its title line,
 * turns the filter into a format with arguments filled by position, fetches, and writes one line
 * per record through ExportText. The values of a record's line match titleValues by position, so a
 * change to one list needs the same change in the other. The store sorts the rankings; the reviews
 * are sorted here after the fetch.
 */
#include "common/download_import/export/text_exporters.h"

#include "common/download_import/export/export_text.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"

#include <algorithm>

using platform::store::SortDescriptor;

namespace RankingExport {

QStringList titleValues() {
    return {QStringLiteral("Product"), QStringLiteral("Type"), QStringLiteral("Category"), QStringLiteral("Sale Type"),
            QStringLiteral("Store"),   QStringLiteral("Date"), QStringLiteral("Rank")};
}

std::optional<QStringList> reportContentsWithContext(const ManagedObjectContextPtr& context, const ExportFilter& filter,
                                                     platform::Error* error) {
    // The format stays empty unless both dates are set: a filter with just one of them puts no
    // limit on the dates.
    QString format;
    QVariantList arguments;
    if (!filter.startDate.isNull() && !filter.endDate.isNull()) {
        // Both ends count. With start and end both at 14:00 on 5 March, the rankings of the whole
        // of 5 March match.
        format = QStringLiteral("date >= %@ AND date <= %@");
        arguments = {QVariant::fromValue(kxf_startOfDay(filter.startDate)), QVariant::fromValue(kxf_endOfDay(filter.endDate))};
    }
    const auto found = tvk_findInContext(TVKAppRankingHour::tvk_entityName(), context, QStringList(),
                                         {SortDescriptor{QStringLiteral("date"), true}}, format, arguments, error);
    if (!found) return std::nullopt;
    QStringList lines{ExportText::lineFromValues(titleValues())};
    lines.reserve(found->size() + 1);
    for (const auto& ranking : tvk_typed<TVKAppRankingHour>(*found)) {
        lines << ExportText::lineFromValues({ranking->productName(), ranking->appType(), ranking->categoryName(),
                                             ranking->saleType(), ranking->storeFrontName(),
                                             ExportText::dateText(ranking->date()), ExportText::numberText(ranking->rank())});
    }
    return lines;
}

}  // namespace RankingExport

namespace ReviewExport {

QStringList titleValues() {
    return {QStringLiteral("Account"),  QStringLiteral("Product"), QStringLiteral("Type"),  QStringLiteral("Date"),
            QStringLiteral("Version"),  QStringLiteral("Country"), QStringLiteral("Title"), QStringLiteral("Rating"),
            QStringLiteral("Reviewer"), QStringLiteral("Text")};
}

std::optional<QStringList> reportContentsWithContext(const ManagedObjectContextPtr& context,
                                                     const platform::store::ObjectId& account, const ExportFilter& filter,
                                                     platform::Error* error) {
    // Made before the account is checked, so that a null account gives an export with the title
    // line alone rather than a failure.
    QStringList lines{ExportText::lineFromValues(titleValues())};
    if (account.isNull()) return lines;
    // Each condition added to the format below appends its arguments in the same order, since the
    // placeholders are filled by position.
    QString format = QStringLiteral("product.connectAccount == %@");
    QVariantList arguments{QVariant::fromValue(account)};
    // No list means no condition on products; a list that is present but empty is still applied as
    // a condition.
    if (filter.products) {
        format += QStringLiteral(" AND product IN %@");
        QVariantList ids;
        for (const auto& id : *filter.products) ids << QVariant::fromValue(id);
        // Wrapped in one QVariant, so that the ids fill the single placeholder of IN as a list.
        // Streaming the bare list would append each id as an argument of its own.
        arguments << QVariant(ids);
    }
    // Unlike the rankings, the dates are not widened to whole days: an end date of 5 March 00:00
    // leaves out a review of 5 March 09:00.
    if (!filter.startDate.isNull() && !filter.endDate.isNull()) {
        format += QStringLiteral(" AND date >= %@ AND date <= %@");
        arguments << QVariant::fromValue(filter.startDate) << QVariant::fromValue(filter.endDate);
    }
    const auto found = tvk_findInContext(TVKReview::tvk_entityName(), context, QStringList{QStringLiteral("product")},
                                         QList<SortDescriptor>(), format, arguments, error);
    if (!found) return std::nullopt;
    // The country's order is its store's name, which the store does not hold: sorted here.
    struct Row {
        // The sort keys are copied out once per review, so that comparing rows does not read the
        // stored objects again.
        QString appleIdentifier, version, country, title;
        platform::Date date;
        std::shared_ptr<TVKReview> review;
    };
    QList<Row> rows;
    for (const auto& review : tvk_typed<TVKReview>(*found)) {
        const auto product = review->product();
        rows.append({product ? product->appleIdentifier() : QString(), review->version(), review->storeCountry(), review->title(),
                     review->date(), review});
    }
    // A review without a date gets a key below any real one and comes first within its product.
    const auto dateKey = [](const platform::Date& d) { return d.isNull() ? -1e300 : d.referenceSeconds(); };
    // Each key decides only when the ones before it are equal. Versions compare as text, so "1.10"
    // comes before "1.9". Reviews equal in all five keys keep the order of the fetch.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (const int c = a.appleIdentifier.compare(b.appleIdentifier)) return c < 0;
        if (dateKey(a.date) != dateKey(b.date)) return dateKey(a.date) < dateKey(b.date);
        if (const int c = a.version.compare(b.version)) return c < 0;
        if (const int c = a.country.compare(b.country)) return c < 0;
        return a.title.compare(b.title) < 0;
    });
    const auto names = TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(context);
    for (const Row& row : rows) {
        const auto& review = row.review;
        const auto product = review->product();
        const auto owner = product ? product->connectAccount() : nullptr;
        // An account missing from the map goes by its own name. A review without a product or
        // owner gets empty text, which keeps the other columns in place.
        const QString accountName =
            owner ? names.value(owner->objectId(), owner->name().isNull() ? QString() : owner->name()) : QString();
        const QString date = review->date().isNull() ? review->dateString() : ExportText::dateText(review->date());
        lines << ExportText::lineFromValues(
            {accountName, product ? product->name() : QString(), product ? product->typeName() : QString(), date,
             review->version(), review->storeCountry(), review->titleByEscapingHTML(),
             ExportText::numberText(review->starRating()), review->reviewer(), review->textByEscapingHTML()});
    }
    return lines;
}

}  // namespace ReviewExport
