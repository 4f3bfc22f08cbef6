/*
 * Answers rate queries from the records in m_rates, by currency identifier or by code, and notes
 * each query in m_fetches before looking at it, so refused ones are noted too.
 */
#include "support/memory_rate_source.h"

#include <gtest/gtest.h>

namespace testing_support {

QList<CurrencyRateRecord> MemoryRateSource::ratesForCurrency(const QString& predicateFormat, const QVariant& argument) {
    m_fetches.append({predicateFormat, argument});
    const bool byIdentifier = predicateFormat == CurrencyRateSource::kPredicateByIdentifier;
    const bool byCode = predicateFormat == CurrencyRateSource::kPredicateByCode;
    if (!byIdentifier && !byCode) {
        // Marks the running test as failed but lets it go on, with no rates.
        ADD_FAILURE() << "unexpected rate predicate: " << predicateFormat.toStdString();
        return {};
    }
    QList<CurrencyRateRecord> records;
    for (const StoredRate& rate : m_rates) {
        // As in the store, "x == %@" never matches an absent value.
        const bool matches = byIdentifier ? (rate.currencyIdentifier && *rate.currencyIdentifier == argument.toLongLong())
                                          : (!rate.currencyCode.isNull() && rate.currencyCode == argument.toString());
        if (matches) records.append({rate.date, rate.rateToUSD});
    }
    // Every matching rate is returned, in the order of m_rates, unsorted by date.
    return records;
}

}  // namespace testing_support
