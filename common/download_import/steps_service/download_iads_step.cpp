/*
 * Fetches ad figures by day and stores them per product, in four stages: the list of products with
 * figures, its matching to stored products, one batch of downloads, and the reading of the
 * answers. Network callbacks hand their results to the context's queue, where products are matched
 * and changed. The date an answer gives is kept with the product and sent along with the next
 * request for it. done() follows the last answer, or comes early when the sign-in is missing, the
 * list fails or no answer came; after a cancellation the callbacks return without it.
 */
#include "common/download_import/steps_service/download_iads_step.h"

#include "common/download_import/steps_service/service_failure.h"
#include "common/download_import/steps_service/service_values.h"
#include "common/framework/utilities/formatting/checked_numbers.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/outside_text.h"
#include "common/services/tarvek/json_stream_reader.h"

#include <QBuffer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using platform::Date;

namespace {

constexpr const char* kStepName = "DownloadIAdsStep";
// The most of an answer that is no object read to be shown in the log.
constexpr qsizetype kShownAnswer = 4096;

using AccountsByUuid = QHash<QString, std::shared_ptr<TVKConnectAccount>>;
using ProductsByAppleId = QHash<QString, std::shared_ptr<TVKProduct>>;

// A failed fetch gives the same empty map as a store without accounts, so nothing is matched and
// no error is raised. Of two accounts with one uuid, the later in the fetched list replaces the
// earlier.
AccountsByUuid accountsByUuid(const ManagedObjectContextPtr& context) {
    AccountsByUuid byUuid;
    if (const auto accounts = tvk_findInContext<TVKConnectAccount>(context, QString(), {}))
        for (const auto& account : *accounts) byUuid.insert(account->uuid(), account);
    return byUuid;
}

ProductsByAppleId productsByAppleId(const std::shared_ptr<TVKConnectAccount>& account) {
    ProductsByAppleId byId;
    for (const auto& product : account->products())
        if (product) byId.insert(product->appleIdentifier(), product);
    return byId;
}

}  // namespace

void DownloadIAdsStep::onCancel() {
    if (remotes()) remotes()->service()->cancelAll();
}

void DownloadIAdsStep::runStep() {
    updateProgressMessage(kProgressMessage, true);
    const auto account = TVKTarvekAccount::sharedAccountForContext(context());
    if (!account || !account->loggedIn()) {
        qInfo("DownloadIAdsStep: not signed in to the service");
        markNotRun(kImportStepNotSignedIn);
        done();
        return;
    }
    if (failedWithoutRemotes()) return;
    const auto self = std::static_pointer_cast<DownloadIAdsStep>(shared_from_this());
    remotes()->service()->listIAdProducts(
        account, [self](bool success, const QJsonValue& result, const platform::Error& failure) {
            if (self->stepCancelled()) return;
            if (!success) {
                self->markFailed(service_failure::make(QStringLiteral("The list of iAd products"), failure, result));
                self->done();
                return;
            }
            // A missing "results", or one that is no object, turns into an empty object in the
            // next stage, so it matches no product instead of failing the step.
            const QJsonValue results = result.toObject().value(QStringLiteral("results"));
            self->context()->perform([self, results] {
                if (!self->stepCancelled()) self->downloadIAdsForProductsMatching(results);
            });
        });
}

void DownloadIAdsStep::downloadIAdsForProductsMatching(const QJsonValue& results) {
    const ManagedObjectContextPtr ctx = context();
    const AccountsByUuid accounts = accountsByUuid(ctx);
    QList<TarvekService::IAdProduct> products;
    const QJsonObject byUuid = results.toObject();
    // Goes from uuid to Apple ids, so an id is looked up just within the account it is listed
    // under. Uuids and ids without a stored counterpart are passed over silently.
    for (auto it = byUuid.begin(); it != byUuid.end(); ++it) {
        const auto account = accounts.value(it.key());
        if (!account) continue;
        const ProductsByAppleId byId = productsByAppleId(account);
        for (const QJsonValue& appleId : it.value().toArray()) {
            // toString gives an empty string for a JSON number, so an id is matched by its value
            // when it comes as a string.
            const auto product = byId.value(appleId.toString());
            if (!product) continue;
            TarvekService::IAdProduct entry{product->appleIdentifier(), account->uuid(), std::nullopt};
            // Stays unset for a product without a download date, which tells it apart from one
            // dated 0 seconds.
            if (const Date last = product->lastIAdDownloadDate(); !last.isNull()) entry.lastIAdDownloadDate = last.unixSeconds();
            products << entry;
        }
    }
    if (stepCancelled()) return;
    const auto owner = TVKTarvekAccount::sharedAccountForContext(ctx);
    const auto self = std::static_pointer_cast<DownloadIAdsStep>(shared_from_this());
    remotes()->service()->downloadIAds(
        products, owner,
        [self](int finished, int total) {
            // Called on the main thread; the step's progress waits for it there.
            if (self->stepCancelled()) return;
            if (const auto host = self->importManager()) {
                host->updateProgressMessage(QStringLiteral("Downloading iAds for product %1 of %2...").arg(finished).arg(total));
                host->updateProgressMaxValue(quint64(total));
                host->updateProgressCurrentValue(quint64(finished));
            }
        },
        [self](const QList<QByteArray>& answers) {
            if (self->stepCancelled()) return;
            // With no answers there is no work for the context, so the step ends here; otherwise
            // processIAdsResults ends it.
            if (answers.isEmpty()) {
                self->done();
                return;
            }
            self->context()->perform([self, answers] {
                if (!self->stepCancelled()) self->processIAdsResults(answers);
            });
        });
}

void DownloadIAdsStep::processIAdsResults(const QList<QByteArray>& answers) {
    const AccountsByUuid accounts = accountsByUuid(context());
    // Filled at the first answer of an account and used again for its others: 200 products of one
    // account build their map once.
    QHash<QString, ProductsByAppleId> productsByUuid;
    outside_text::LeftOut leftOut(QStringLiteral("%1: the answers for iAds").arg(QLatin1String(kStepName)));
    for (const QByteArray& answer : answers) {
        if (stepCancelled()) return;
        QBuffer buffer;
        // QBuffer takes new data only while it is closed, so setData has to come before open.
        buffer.setData(answer);
        buffer.open(QIODevice::ReadOnly);
        JsonStreamReader reader(buffer);
        // Checked before anything is parsed. In this branch isRecord is called for its note in
        // leftOut, and its result is not needed; the loop goes on with the next answer.
        if (reader.peek() != '{') {
            // Shown in the log as far as it is short; a long one is not read into memory.
            service_values::isRecord(reader.json(kShownAnswer).value_or(QJsonValue()), leftOut, "product's iAds");
            continue;
        }
        // The fields first; the days are read once the product is known.
        QJsonValue uuidValue, appleId, lastDownload;
        qint64 days = -1;
        // The first of two passes. Members may come in any order, so "iads" can stand before
        // "apple_id", when the product is not yet known. Its position is kept instead of its
        // content, and processIAdResult returns to it.
        const bool read = reader.members([&](const QString& key) {
            QJsonValue* field = key == QLatin1String("account_uuid")             ? &uuidValue
                                : key == QLatin1String("apple_id")               ? &appleId
                                : key == QLatin1String("last_iad_download_date") ? &lastDownload
                                                                                 : nullptr;
            if (field) {
                const auto value = reader.json();
                if (value) *field = *value;
                return value.has_value();
            }
            if (key == QLatin1String("iads")) {
                reader.peek();
                days = reader.position();
            }
            // Reached for "iads" and unknown members alike: the value is read past without being
            // kept, and the pass goes on to the next member.
            return reader.value(nullptr);
        });
        // An answer that fails the first pass is dropped here, before a row is made for it or a
        // stored day deleted.
        if (!read) {
            qWarning("%s: an answer could not be read (%s)", kStepName, qPrintable(reader.problem));
            continue;
        }
        if (!uuidValue.isString()) continue;
        const QString uuid = uuidValue.toString();
        const auto account = accounts.value(uuid);
        if (!account) continue;
        if (!productsByUuid.contains(uuid)) productsByUuid.insert(uuid, productsByAppleId(account));
        const auto product = productsByUuid.value(uuid).value(appleId.toString());
        if (product) processIAdResult(lastDownload, reader, days, product);
    }
    // One done() for the whole batch, after the last answer; answers skipped on the way do not
    // fail the step.
    if (!stepCancelled()) done();
}

// The second pass over an answer. New rows are made while reading, but stored ones are deleted
// only after the reading has ended and the range is known, so a cancellation midway deletes
// nothing.
void DownloadIAdsStep::processIAdResult(const QJsonValue& lastDownload, JsonStreamReader& reader, qint64 days,
                                        const std::shared_ptr<TVKProduct>& product) {
    if (!lastDownload.isDouble()) return;
    const auto downloaded = kxf_checkedDateFromUnixSeconds(lastDownload);
    if (!downloaded) {
        qWarning("%s: Unparseable number value for last_iad_download_date: %s", kStepName,
                 qPrintable(outside_text::cut(lastDownload)));
        return;
    }
    // Set before the days are read, so it changes for an answer without days as well. In that case
    // the method returns before its save, and the change stays pending in the context.
    product->setLastIAdDownloadDate(*downloaded);
    // What the answer leaves out is told in one line, however many days it holds.
    outside_text::LeftOut leftOut(
        QStringLiteral("%1: the iAds of %2").arg(QLatin1String(kStepName), outside_text::cut(product->appleIdentifier(), 40)));
    const ManagedObjectContextPtr ctx = context();
    qsizetype made = 0;
    Date first, last;
    bool cancelled = false;
    // The tests run from left to right: -1 keeps seek from being called, and a value that is no
    // array yields no days.
    if (days >= 0 && reader.seek(days) && reader.peek() == '[') {
        reader.elements([&] {
            if (stepCancelled()) {
                cancelled = true;
                return false;
            }
            const auto dayValue = reader.json();
            // Ends the reading but not the method: days made before this point are kept, and the
            // range covers just those.
            if (!dayValue) return false;
            // Returning true goes on with the next element, so a bad entry costs just itself.
            if (!service_values::isRecord(*dayValue, leftOut, "day of iAds")) return true;
            const QJsonObject day = dayValue->toObject();
            // A day without a readable date is never replaced by a later answer (the
            // range it would fall in is unknown): stored, it would pile up run by run.
            const Date date = service_values::serverDate(day.value(QStringLiteral("date")).toString());
            if (date.isNull()) {
                leftOut.add(QStringLiteral("a day of iAds without a readable date (%1)")
                                .arg(outside_text::cut(day.value(QStringLiteral("date")))));
                return true;
            }
            auto row = tvk_insertIntoContext<TVKIAdDayData>(ctx);
            if (!row) return true;
            row->setProduct(product);
            row->setClickThroughRate(service_values::decimal(day, QStringLiteral("click_through_rate"), leftOut));
            row->setECPM(service_values::decimal(day, QStringLiteral("eCPM"), leftOut));
            row->setFillRate(service_values::decimal(day, QStringLiteral("fill_rate"), leftOut));
            row->setRevenue(service_values::decimal(day, QStringLiteral("revenue"), leftOut));
            row->setDate(date);
            row->setDateString(day.value(QStringLiteral("date_string")).toString());
            row->setImpressions(service_values::integer(day, QStringLiteral("impressions"), leftOut));
            row->setRequests(service_values::integer(day, QStringLiteral("requests"), leftOut));
            ++made;
            // Days may come in any order: the 3rd, 1st and 2nd of March give the 1st as first and
            // the 3rd as last.
            if (first.isNull() || date < first) first = date;
            if (last.isNull() || last < date) last = date;
            return true;
        });
    }
    // With no day made, first and last are null, and there is no range to replace.
    if (cancelled || made == 0) return;
    // The answer replaces the stored days of its range; the rows just made stay.
    for (const auto& stored : product->iAdDayData()) {
        // Rows made from this answer belong to the product too and lie within the range; without
        // this test they would be deleted along with the old ones.
        if (!stored || tvk_isNew(stored)) continue;
        const Date date = stored->date();
        // Both ends count, and gaps do too: an answer with the 3rd and 5th of March also removes a
        // stored 4th.
        if (!date.isNull() && !(date < first) && !(last < date)) tvk_delete(stored);
    }
    // The sale dates are only ever widened here: 1 to 10 March stored and an answer of 5 to 12
    // March give 1 to 12 March.
    if (product->firstIAdSaleDate().isNull() || first < product->firstIAdSaleDate()) product->setFirstIAdSaleDate(first);
    if (product->lastIAdSaleDate().isNull() || product->lastIAdSaleDate() < last) product->setLastIAdSaleDate(last);
    if (const auto account = product->connectAccount()) account->updateLastSaleDate(last);
    platform::Error error;
    // A failed save is logged and the next answer is still processed; the step is not marked as
    // failed.
    if (!tvk_saveWithParent(ctx, &error))
        qWarning("DownloadIAdsStep: the days of %s could not be saved (%s)", qPrintable(product->appleIdentifier()),
                 qPrintable(error.debugString()));
}
