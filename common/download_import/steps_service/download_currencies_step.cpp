/*
 * Keeps the stored rates to US dollars recent. A run first repairs rows without a currency
 * identifier, then finds the newest stored date, seeding an empty store, and asks the service for
 * later rates when that date is too old. The answer arrives in a callback, moves to the context's
 * queue and passes through insertNewExchangeRates, which converts the records, to
 * insertExchangeRates, which sorts out unusable ones. The callbacks call done() when finished, but
 * return without it once the step is cancelled.
 */
#include "common/download_import/steps_service/download_currencies_step.h"

#include "common/download_import/steps_service/service_failure.h"
#include "common/framework/utilities/formatting/decimal_number_extensions.h"
#include "common/model/tvk_currency_exchange_rate.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/money/exchange_rate_seed.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/user_defaults.h"

#include <QTimeZone>

using platform::Date;

namespace {

constexpr double kClockSkewSeconds = 24 * 60 * 60;

}  // namespace

void DownloadCurrenciesStep::onCancel() {
    if (remotes()) remotes()->service()->cancelAll();
}

platform::UserDefaults& DownloadCurrenciesStep::defaults() const {
    return m_defaults ? *m_defaults : platform::UserDefaults::standard();
}

// A date ahead of now gives a negative difference and so false. A rate dated 24 hours ahead, the
// most insertExchangeRates accepts, therefore holds back the next refresh for 30 hours.
bool DownloadCurrenciesStep::updateNeededForDate(const Date& date, const Date& now) {
    if (date.isNull()) return true;
    return now.secondsSince(date) > kRefreshIntervalSeconds;
}

int DownloadCurrenciesStep::insertExchangeRates(const ManagedObjectContextPtr& context, const CurrencyConverter& converter,
                                                const QList<Rate>& rates, outside_text::LeftOut* leftOut) {
    outside_text::LeftOut own(QStringLiteral("Exchange rates"));
    outside_text::LeftOut& noted = leftOut ? *leftOut : own;
    // The code as the line quotes it: a code is three letters, an answer's may be anything.
    const auto code = [](const Rate& rate) { return outside_text::cut(rate.code, 20); };
    int inserted = 0;
    // The newest stored date decides when the rates are asked for again: a rate
    // dated ahead of the clock (beyond a day of skew) would stop every later refresh.
    const Date latest = platform::Clock::current().now().addingSeconds(kClockSkewSeconds);
    // The order of the tests matters: a null date or NaN is caught first, so the sign and date
    // comparisons see real values. A rate that fails several tests is noted once, for the first of
    // them.
    for (const Rate& rate : rates) {
        if (rate.date.isNull() || rate.rateToUSD.isNaN()) {
            noted.add(QStringLiteral("%1, its date or rate cannot be read").arg(code(rate)));
            continue;
        }
        if (rate.rateToUSD.isZero() || rate.rateToUSD.isNegative()) {
            noted.add(QStringLiteral("%1, its rate %2 is not a positive number").arg(code(rate), rate.rateToUSD.toString()));
            continue;
        }
        // A date exactly 86,400 seconds ahead still passes; one second more is left out.
        if (latest < rate.date) {
            noted.add(QStringLiteral("%1, its date %2 lies in the future").arg(code(rate), rate.date.debugString()));
            continue;
        }
        // A rate for which no row comes back is neither counted nor noted.
        if (tvk_insertExchangeRate(context, converter, rate.code, rate.date, rate.rateToUSD)) ++inserted;
    }
    return inserted;
}

int DownloadCurrenciesStep::insertNewExchangeRates(const ManagedObjectContextPtr& context, const CurrencyConverter& converter,
                                                   const QList<TarvekService::ExchangeRate>& records,
                                                   outside_text::LeftOut* leftOut) {
    QList<Rate> rates;
    rates.reserve(records.size());
    for (const TarvekService::ExchangeRate& record : records) {
        // An invalid time becomes a null Date rather than some number of milliseconds, so that
        // insertExchangeRates recognizes it and notes the record.
        const Date date = record.date.isValid() ? Date::fromUnixMilliseconds(double(record.date.toMSecsSinceEpoch())) : Date();
        rates.append({record.currencyCode, date, tvk_decimalNumberWithString(record.rateToUsd)});
    }
    return insertExchangeRates(context, converter, rates, leftOut);
}

// Saves in two stages: first this context, which hands the rows to its parent, then the parent.
// The key is set at the very end, so a failure at either stage leaves the repair to be run again.
void DownloadCurrenciesStep::fixMissingCurrencyIdentifiers() {
    platform::UserDefaults& store = defaults();
    if (store.boolForKey(kIdentifiersFixedKey)) return;
    const ManagedObjectContextPtr ctx = context();
    const auto converter = tvk_currencyConverterForContext(ctx);
    const int fixed = ExchangeRateSeed::fixMissingCurrencyIdentifiers(ctx, *converter);
    platform::Error error;
    if (!tvk_save(ctx, &error)) {
        // Tried again next run: the default stays unset.
        qWarning("The repaired exchange rates could not be saved (%s)", qPrintable(error.debugString()));
        // Drops the unsaved repairs, so that a later save of this context does not carry them
        // along.
        ctx->rollback();
        return;
    }
    const ManagedObjectContextPtr parent = ctx->parent();
    // Without a parent the save above was the last one needed, so the key can be set at once.
    if (!parent) {
        store.setValue(kIdentifiersFixedKey, true);
        return;
    }
    // Recorded only once the parent has written the repaired rows.
    platform::UserDefaults* target = &store;
    // The block holds the parent by shared pointer but the defaults by plain pointer: an object
    // given to setUserDefaults must outlive it.
    parent->perform([parent, target, fixed] {
        platform::Error parentError;
        if (!tvk_save(parent, &parentError)) {
            qWarning("The repaired exchange rates could not be written (%s)", qPrintable(parentError.debugString()));
            return;
        }
        target->setValue(kIdentifiersFixedKey, true);
        if (fixed > 0) qInfo("Exchange rates given their currency identifier: %d", fixed);
    });
}

void DownloadCurrenciesStep::runStep() {
    updateProgressMessage(kProgressMessage, true);
    // A failed repair does not fail the step: the download still follows, in the rolled-back
    // context.
    fixMissingCurrencyIdentifiers();
    downloadCurrencies();
}

void DownloadCurrenciesStep::downloadCurrencies() {
    const ManagedObjectContextPtr ctx = context();
    const std::shared_ptr<CurrencyConverter> converter = tvk_currencyConverterForContext(ctx);
    Date newest;
    platform::Error error;
    // False has two meanings here. With no error the store is empty and gets seeded; with an error
    // it could not be read, and the test of error below ends the step.
    if (tvk_hasEntitiesInContext(TVKCurrencyExchangeRate::tvk_entityName(), ctx, &error)) {
        const auto value =
            tvk_aggregate(TVKCurrencyExchangeRate::tvk_entityName(), QStringLiteral("max:"), ctx, QStringLiteral("date"),
                          platform::store::AttributeType::Date, platform::store::Predicate(), &error);
        // Without a value newest stays null, which counts as needing an update and leaves the
        // request without a start date.
        if (value) newest = value->value<Date>();
    } else if (error.isNull()) {
        const auto seeded = ExchangeRateSeed::addInitialCurrencyRates(
            ctx, *converter, &error, m_seedPath.isEmpty() ? ExchangeRateSeed::resourcePath() : m_seedPath);
        if (!seeded) {
            qWarning("%s", qPrintable(ExchangeRateSeed::kSeedNotFoundMessage));
            ctx->rollback();
            markFailed(platform::Error::make(service_failure::kDomain, 3, ExchangeRateSeed::kSeedNotFoundMessage));
            done();
            return;
        }
        // The seed's date goes through the same age test as a stored one, so an old seed is
        // followed by a request in the same run.
        newest = *seeded;
    }
    if (!error.isNull()) {
        qWarning("Cannot read the stored exchange rates (%s)", qPrintable(error.debugString()));
        markFailed(platform::Error::make(
            service_failure::kDomain, 4,
            QStringLiteral("The stored exchange rates could not be read: %1").arg(error.localizedDescription())));
        done();
        return;
    }
    // Comes before the sign-in check: without a sign-in the step finishes normally while the rates
    // are recent, and is marked as not run once they are old.
    if (!updateNeededForDate(newest, platform::Clock::current().now())) {
        done();
        return;
    }
    const auto account = TVKTarvekAccount::sharedAccountForContext(ctx);
    if (!account || !account->loggedIn()) {
        qInfo("DownloadCurrenciesStep: not signed in to the service; the rates are not refreshed");
        markNotRun(kImportStepNotSignedIn);
        done();
        return;
    }
    // Must come before remotes() is dereferenced below.
    if (failedWithoutRemotes()) return;
    std::optional<QDateTime> from;
    if (!newest.isNull()) from = QDateTime::fromMSecsSinceEpoch(qint64(newest.unixMilliseconds()), QTimeZone::utc());
    // Keeps the step alive until the answer has been handled; the converter is shared into the
    // callbacks for the same reason.
    const auto self = std::static_pointer_cast<DownloadCurrenciesStep>(shared_from_this());
    remotes()->service()->downloadCurrencyExchangeRates(
        account, from, [self, converter](bool success, const QJsonValue& result, const platform::Error& failure) {
            if (self->stepCancelled()) return;
            if (!success) {
                if (!failure.isNull()) qWarning("Error while downloading currency data: %s", qPrintable(failure.debugString()));
                else qWarning("Server error while downloading currency data: %s", qPrintable(outside_text::cut(result)));
                self->markFailed(service_failure::make(QStringLiteral("The exchange rates"), failure, result));
                self->done();
                return;
            }
            self->context()->perform([self, converter, result] {
                // Asked again, because the step may have been cancelled while this block waited
                // for the context's queue.
                if (self->stepCancelled()) return;
                QList<QJsonValue> malformed;
                const QList<TarvekService::ExchangeRate> records = TarvekService::ratesIn(result, &malformed);
                outside_text::LeftOut leftOut(QStringLiteral("Exchange rates"));
                // Records that are no objects join the same notes as those insertExchangeRates
                // rejects, so one answer is told in one place.
                for (const QJsonValue& record : malformed)
                    leftOut.add(QStringLiteral("not an object: %1").arg(outside_text::cut(record)));
                insertNewExchangeRates(self->context(), *converter, records, &leftOut);
                leftOut.log();
                self->done();
            });
        });
}
