#pragma once
// Exchange rates kept in memory for tests, answered the way a store-backed
// source must: the records matching the predicate, in the order they were added.
// Understands the two predicates a currency uses (by identifier, by code); any
// other predicate fails the running test. Records the fetches it answers.

#include "common/model/tvk_currency.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace testing_support {

class MemoryRateSource : public CurrencyRateSource {
public:
    struct StoredRate {
        QString currencyCode;  // null: none
        std::optional<qint64> currencyIdentifier;
        platform::Date date;  // null: none
        std::optional<platform::Decimal> rateToUSD;
    };

    void addRate(const StoredRate& rate) { m_rates.append(rate); }
    void addRate(const QString& code, std::optional<qint64> identifier, const platform::Date& date,
                 const platform::Decimal& rateToUSD) {
        m_rates.append({code, identifier, date, rateToUSD});
    }

    QList<CurrencyRateRecord> ratesForCurrency(const QString& predicateFormat, const QVariant& argument) override;

    // (predicate, argument) of every fetch answered, in order.
    const QList<QPair<QString, QVariant>>& fetches() const { return m_fetches; }

private:
    QList<StoredRate> m_rates;
    QList<QPair<QString, QVariant>> m_fetches;
};

}  // namespace testing_support
