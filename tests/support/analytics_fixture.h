#pragma once
// A store for the analytics queries: a builder of products, report summaries of
// every kind, per-country report records with their reports, ad days, own and
// competitor rankings, events and exchange rates, and a sample store made with it
// (sample()) that the analyzer's tables of cases read. Dates are Pacific calendar
// days, as the store vendor dates its reports.

#include "common/analytics/product_analyzer.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/model/entities/entity_classes.h"
#include "common/catalogue/store_front.h"

#include "platform/foundation/user_defaults.h"
#include "support/totals_fixture.h"

#include <QTemporaryDir>

namespace testing_support {

// Builds objects in one context (call on its queue).
class AnalyticsBuilder {
public:
    explicit AnalyticsBuilder(ManagedObjectContextPtr context) : m_context(std::move(context)) {}

    std::shared_ptr<TVKProduct> product(const QString& name) {
        auto p = tvk_insertIntoContext<TVKProduct>(m_context);
        p->setName(name);
        return p;
    }
    // A summary of the entity with the given units and USD revenues (others unset).
    platform::store::ManagedObjectPtr summary(const QString& entity, const std::shared_ptr<TVKProduct>& product,
                                              const platform::Date& start, const platform::Date& end,
                                              const QVariantMap& figures) {
        auto s = tvk_insertIntoContext(entity, m_context);
        s->setValueForKey("product", platform::objectVariant(product));
        s->setValueForKey("startDate", QVariant::fromValue(start));
        s->setValueForKey("endDate", QVariant::fromValue(end));
        for (auto it = figures.constBegin(); it != figures.constEnd(); ++it) s->setValueForKey(it.key(), it.value());
        return s;
    }
    platform::store::ManagedObjectPtr daily(const std::shared_ptr<TVKProduct>& product, const platform::Date& day,
                                            const QVariantMap& figures) {
        return summary("TVKDailySummary", product, day, day, figures);
    }
    // A report of the type for the period (one per type and period, reused).
    platform::store::ManagedObjectPtr report(const QString& type, const platform::Date& start, const platform::Date& end) {
        const QString key = type + QString::number(start.unixSeconds());
        if (auto found = m_reports.value(key)) return found;
        auto r = tvk_insertIntoContext("TVKReport", m_context);
        r->setValueForKey("type", type);
        r->setValueForKey("startDate", QVariant::fromValue(start));
        r->setValueForKey("endDate", QVariant::fromValue(end));
        m_reports.insert(key, r);
        return r;
    }
    platform::store::ManagedObjectPtr record(const QString& reportType, const std::shared_ptr<TVKProduct>& product,
                                             const platform::Date& start, const platform::Date& end, qint64 country,
                                             const QVariantMap& figures) {
        auto r = summary("TVKReportRecord", product, start, end, figures);
        r->setValueForKey("countryIdentifier", QVariant::fromValue(country));
        r->setValueForKey("report", platform::objectVariant(report(reportType, start, end)));
        return r;
    }
    std::shared_ptr<TVKIAdDayData> iAdDay(const std::shared_ptr<TVKProduct>& product, const platform::Date& day,
                                          const char* revenue, qint64 impressions = 0) {
        auto d = tvk_insertIntoContext<TVKIAdDayData>(m_context);
        d->setProduct(product);
        d->setDate(day);
        d->setRevenue(platform::Decimal::fromString(std::string_view(revenue)));
        d->setImpressions(impressions);
        return d;
    }
    // A ranking of the entity ("TVKAppRankingDay", ...) in a list: genre, country,
    // "iPhone", "Free". Own rankings take a product, competitor rankings a competitor.
    platform::store::ManagedObjectPtr ranking(const QString& entity, const platform::store::ManagedObjectPtr& owner,
                                              const platform::Date& date, qint64 country, qint64 rank,
                                              const QString& genre = "6014") {
        auto r = tvk_insertIntoContext(entity, m_context);
        const bool competitor = entity.startsWith("TVKCompetitive");
        r->setValueForKey(competitor ? "competitiveProduct" : "product", platform::objectVariant(owner));
        r->setValueForKey("date", QVariant::fromValue(date));
        r->setValueForKey("countryIdentifier", QVariant::fromValue(country));
        r->setValueForKey("rank", QVariant::fromValue(rank));
        r->setValueForKey("genreId", genre);
        r->setValueForKey("appType", "iPhone");
        r->setValueForKey("saleType", "Free");
        return r;
    }
    std::shared_ptr<TVKCompetitiveProduct> competitor(const std::shared_ptr<TVKProduct>& product, const QString& name) {
        auto c = tvk_insertIntoContext<TVKCompetitiveProduct>(m_context);
        c->setName(name);
        c->setProduct(product);
        return c;
    }
    std::shared_ptr<TVKEvent> event(const std::shared_ptr<TVKProduct>& product, const platform::Date& start,
                                    const QString& name) {
        auto e = tvk_insertIntoContext<TVKEvent>(m_context);
        e->setProduct(product);
        e->setStart(start);
        e->setName(name);
        return e;
    }
    void rate(const QString& code, qint64 identifier, const platform::Date& date, const char* rateToUSD) {
        auto r = tvk_insertIntoContext<TVKCurrencyExchangeRate>(m_context);
        r->setCurrencyCode(code);
        r->setCurrencyIdentifier(identifier);
        r->setDate(date);
        r->setRateToUSD(platform::Decimal::fromString(std::string_view(rateToUSD)));
    }

private:
    ManagedObjectContextPtr m_context;
    QHash<QString, platform::store::ManagedObjectPtr> m_reports;
};

inline platform::Decimal dec(const char* text) { return platform::Decimal::fromString(std::string_view(text)); }
inline QVariant decv(const char* text) { return QVariant::fromValue(dec(text)); }

// Country identifiers of the store catalogue (ISO 3166 numbers).
inline constexpr qint64 kUS = 840, kDE = 276, kJP = 392;

class AnalyticsStoreFixture : public RealModelStore {
protected:
    // What sample() made, by name.
    struct Sample {
        std::shared_ptr<TVKProduct> a, b, c;
        std::shared_ptr<TVKCompetitiveProduct> rival;
    };

    // The sample store, saved to the file. In March 2013 (Pacific days):
    // - A: daily summaries 1..10 March (paidUnits = day, totalRevenueInUSD = day,
    //   freeUnits only on 2 March), weeklies of Monday 4 and 11 March (paidUnits 70
    //   and 77), a monthly (paidUnits 300, revenue 300) and a monthly free (freeUnits
    //   50) of March, a monthly of February (paidUnits 200), a yearly of 2012;
    //   daily records of 1 and 2 March in US, DE and JP (paidUnits 1, 2, 3; revenue
    //   1, 2, 3) and a weekly record of 4 March in US; ad days on 5 March (revenue 2),
    //   6 March (3) and 12 March (5, no summary that day); events at the start of
    //   1 March, on 5 March and at the last second of 10 March.
    // - B: ad days only, 3 and 4 March (1 each).
    // - C: nothing.
    // - A's rankings: list US daily 1..9 March, list DE daily 1..10 March, hourly
    //   rankings of 10 March at 01:00, 05:00 and 09:00 in both (rank = hour); the
    //   competitor "Rival" of A: daily 1..9 March in US, hourly at 02:00 and 07:00
    //   on 10 March.
    // - EUR at 0.5 USD on 1 March and 2 USD on 2 March (the latest rate, stored last).
    Sample sample() {
        Sample s;
        on([&] {
            AnalyticsBuilder b(context);
            s.a = b.product("A");
            s.b = b.product("B");
            s.c = b.product("C");
            for (int d = 1; d <= 10; ++d) {
                QVariantMap f{{"paidUnits", qint64(d)},
                              {"totalRevenueInUSD", QVariant::fromValue(platform::Decimal::fromInt64(d))}};
                if (d == 2) f.insert("freeUnits", qint64(4));
                b.daily(s.a, pacific(2013, 3, d), f);
            }
            b.summary("TVKWeeklySummary", s.a, pacific(2013, 3, 4), pacific(2013, 3, 10), {{"paidUnits", qint64(70)}});
            b.summary("TVKWeeklySummary", s.a, pacific(2013, 3, 11), pacific(2013, 3, 17), {{"paidUnits", qint64(77)}});
            b.summary("TVKMonthlySummary", s.a, pacific(2013, 3, 1), pacific(2013, 3, 31),
                      {{"paidUnits", qint64(300)}, {"totalRevenueInUSD", decv("300")}});
            b.summary("TVKMonthlyFreeSummary", s.a, pacific(2013, 3, 1), pacific(2013, 3, 31), {{"freeUnits", qint64(50)}});
            b.summary("TVKMonthlySummary", s.a, pacific(2013, 2, 1), pacific(2013, 2, 28), {{"paidUnits", qint64(200)}});
            b.summary("TVKYearlySummary", s.a, pacific(2012, 1, 1), pacific(2012, 12, 31), {{"paidUnits", qint64(1000)}});
            const QList<std::pair<qint64, qint64>> countries = {{kUS, 1}, {kDE, 2}, {kJP, 3}};
            for (int d = 1; d <= 2; ++d)
                for (const auto& [country, n] : countries)
                    b.record("Daily", s.a, pacific(2013, 3, d), pacific(2013, 3, d), country,
                             {{"paidUnits", n}, {"totalRevenueInUSD", QVariant::fromValue(platform::Decimal::fromInt64(n))}});
            b.record("Weekly", s.a, pacific(2013, 3, 4), pacific(2013, 3, 10), kUS, {{"paidUnits", qint64(40)}});
            b.iAdDay(s.a, pacific(2013, 3, 5), "2", 100);
            b.iAdDay(s.a, pacific(2013, 3, 6), "3", 100);
            b.iAdDay(s.a, pacific(2013, 3, 12), "5", 100);
            b.iAdDay(s.b, pacific(2013, 3, 3), "1", 10);
            b.iAdDay(s.b, pacific(2013, 3, 4), "1", 10);
            b.event(s.a, pacific(2013, 3, 1), "first");
            b.event(s.a, pacific(2013, 3, 5, 12), "middle");
            b.event(s.a, pacific(2013, 3, 10, 23, 59).addingSeconds(59), "last");
            for (int d = 1; d <= 10; ++d) {
                if (d <= 9) b.ranking("TVKAppRankingDay", s.a, pacific(2013, 3, d), kUS, 10 + d);
                b.ranking("TVKAppRankingDay", s.a, pacific(2013, 3, d), kDE, 20 + d);
            }
            for (int h : {1, 5, 9}) {
                b.ranking("TVKAppRankingHour", s.a, pacific(2013, 3, 10, h), kUS, h);
                b.ranking("TVKAppRankingHour", s.a, pacific(2013, 3, 10, h), kDE, 100 + h);
            }
            s.rival = b.competitor(s.a, "Rival");
            for (int d = 1; d <= 9; ++d) b.ranking("TVKCompetitiveRankingDay", s.rival, pacific(2013, 3, d), kUS, 30 + d);
            for (int h : {2, 7}) b.ranking("TVKCompetitiveRankingHour", s.rival, pacific(2013, 3, 10, h), kUS, 200 + h);
            b.rate("EUR", 2, pacific(2013, 3, 1), "0.5");
            b.rate("EUR", 2, pacific(2013, 3, 2), "2");
        });
        saveAll();
        return s;
    }

    // An analyzer on the work context with a converter to the currency (call on
    // the work context's queue).
    std::unique_ptr<ProductAnalyzer> analyzer(const QString& currencyCode = "USD") {
        defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, currencyCode);
        auto converter = std::make_shared<CurrencyConverter>(std::make_shared<ContextRateSource>(context),
                                                             ContextRateSource::schedulerForContext(context), defaults);
        return std::make_unique<ProductAnalyzer>(context, converter);
    }

    static TVKProductIds ids(std::initializer_list<std::shared_ptr<TVKProduct>> products) {
        TVKProductIds out;
        for (const auto& p : products) out << p->objectId();
        return out;
    }

    QTemporaryDir defaultsDir;
    platform::UserDefaults defaults{defaultsDir.filePath(QStringLiteral("defaults"))};
};

}  // namespace testing_support
