#pragma once
// The first step of every account download: the store gets exchange rates to US
// dollars for the supported currencies. A store without any is filled from the
// seed among the resources; afterwards the service is asked for the rates newer
// than the newest stored one, but only once that one is more than six hours old
// (by the current Clock, so tests can move time).
//
// Rows are only inserted here. Rate records whose date or rate cannot be read are
// left out, and each answer's are told in one log line. The one-time repair of rows without a currency identifier
// records itself in the user defaults only once its rows reached the store.

#include "common/download_import/import_step.h"
#include "common/services/remote/outside_text.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"

#include <QList>
#include <QString>

#include <optional>

class CurrencyConverter;

namespace platform {
class UserDefaults;
}

class DownloadCurrenciesStep : public ImportStep {
public:
    static inline const QString kTitle = QStringLiteral("Currency download");
    static inline const QString kProgressMessage = QStringLiteral("Updating currency exchange rates...");
    // YES once the repair of rows without a currency identifier has run.
    static inline const QString kIdentifiersFixedKey = QStringLiteral("currencyIdentifiersFixed-2");
    static constexpr double kRefreshIntervalSeconds = 6 * 60 * 60;

    DownloadCurrenciesStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }
    QString title() const override { return kTitle; }
    // Cancels every request of the shared service client.
    void onCancel() override;

    // Where the repair is recorded (the user's own defaults unless set) and the
    // seed file (the resource unless set).
    void setUserDefaults(platform::UserDefaults* defaults) { m_defaults = defaults; }
    void setSeedPath(const QString& path) { m_seedPath = path; }

    // True for no date; otherwise only when more than six hours lie between it
    // and now (exactly six hours is not enough).
    static bool updateNeededForDate(const platform::Date& date, const platform::Date& now);

    // One rate as stored: code, point in time, rate to USD.
    struct Rate {
        QString code;
        platform::Date date;
        platform::Decimal rateToUSD;
    };
    // Inserts one row per rate (not saved), each with the identifier of the
    // converter's currency of its code, left empty for a code it does not know.
    // Rates without a date or with no number, a rate that is not positive and one
    // dated more than a day ahead of the clock are left out and noted in *leftOut
    // (told in one line of their own when none is given). The number of rows
    // inserted. On the context's queue.
    static int insertExchangeRates(const ManagedObjectContextPtr& context, const CurrencyConverter& converter,
                                   const QList<Rate>& rates, outside_text::LeftOut* leftOut = nullptr);
    // The service's rate records, read ("rate_to_usd" as an exact decimal), then
    // inserted as above.
    static int insertNewExchangeRates(const ManagedObjectContextPtr& context, const CurrencyConverter& converter,
                                      const QList<TarvekService::ExchangeRate>& records,
                                      outside_text::LeftOut* leftOut = nullptr);

    // The repair: every stored rate without an identifier gets the one of its
    // code's supported currency, saved with the parent; the user default is set
    // once the parent has written them. Does nothing once the default is set.
    void fixMissingCurrencyIdentifiers();

protected:
    void runStep() override;

private:
    void downloadCurrencies();
    platform::UserDefaults& defaults() const;

    platform::UserDefaults* m_defaults = nullptr;
    QString m_seedPath;
};
