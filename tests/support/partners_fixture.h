/*
 * Fills a store with linked accounting objects whose amounts, dates and identifiers are known in
 * advance. The small builders insert one object apiece into the work context and set its values
 * and links, without saving. makeWorld calls them in one block on that context's queue and then
 * saves through to the file. The builders do not switch queues themselves, so a test that uses
 * them directly wraps the calls in on(...), as makeWorld does.
 */
#pragma once
// A store of the application's model in a temporary folder, with a private-queue
// context to work in, and builders for the objects of the partner accounting.

#include "common/model/entities/entity_classes.h"

#include "platform/foundation/calendar.h"
#include "platform/foundation/time_zone.h"
#include "support/model_store.h"

#include <QDateTime>
#include <QTimeZone>

namespace testing_support {

// The instant of a US Pacific wall-clock time.
inline platform::Date pacific(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // The zone is named rather than given as an offset, so daylight saving is applied by date:
    // midnight on 2013-02-24 is 08:00 UTC, while noon on 2013-03-15 is 19:00 UTC.
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

// Takes text so that a value like 0.3 reaches the decimal without passing through a binary double
// first.
inline platform::Decimal dec(const char* text) { return platform::Decimal::fromString(std::string_view(text)); }

// A missing value prints as "none", which keeps it apart from a zero in a comparison.
inline std::string show(const std::optional<platform::Decimal>& value) {
    return value ? value->toString().toStdString() : std::string("none");
}

// Collects the log lines written while it lives.
using PartnersLogCapture = CapturedLog;

// Runs blocks on the work context with on(f).
class PartnersStoreFixture : public RealModelStore {
protected:
    // Saves the work context and its parent (on the parent's queue, waited for).
    void saveAll() { RealModelStore::saveAll(/*rootThroughTvkSave=*/true); }

    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
    // returns one. A failed insert therefore marks the test as failed and execution goes on.
    template <class T>
    std::shared_ptr<T> insert() {
        auto object = tvk_insertIntoContext<T>(context);
        EXPECT_TRUE(object);
        return object;
    }

    // Adds a new row on every call, even for a code and date already present; makeWorld relies on
    // this to store two rates for one day.
    std::shared_ptr<TVKCurrencyExchangeRate> addRate(const QString& code, std::optional<qint64> identifier,
                                                     const platform::Date& date, const char* rate) {
        auto r = insert<TVKCurrencyExchangeRate>();
        r->setCurrencyCode(code);
        r->setCurrencyIdentifier(identifier);
        r->setDate(date);
        r->setRateToUSD(dec(rate));
        return r;
    }


    // A partner with shares in five products, one store payment in EUR earned in
    // the fiscal period 2013/02/24-2013/03/30, and the reports, ad days and rates
    // it is computed from.
    struct PartnerWorld {
        // These objects belong to the work context, so read and change them inside on(...), also
        // after makeWorld has returned.
        std::shared_ptr<TVKConnectAccount> account;
        std::shared_ptr<TVKPartner> partner;
        std::shared_ptr<TVKPayment> payment;
        std::shared_ptr<TVKProduct> alpha, alphaCoins, beta, gamma, gammaGems, future, delta;
        std::shared_ptr<TVKPartnerShare> alphaShare, coinsShare, betaShare, gemsShare, futureShare, deltaShare;
        platform::Date earned;
    };

    // A null firstSale gives a product without a first sale date. The parent is linked only when
    // one is passed; in makeWorld the products with a parent are Alpha Coins and Gamma Gems.
    std::shared_ptr<TVKProduct> addProduct(const std::shared_ptr<TVKConnectAccount>& account, const QString& name, qint64 type,
                                           const platform::Date& firstSale, const std::shared_ptr<TVKProduct>& parent = nullptr) {
        auto p = insert<TVKProduct>();
        p->setName(name);
        p->setProductTypeIdentifier(type);
        p->setFirstSaleDate(firstSale);
        p->setConnectAccount(account);
        if (parent) p->setParent(parent);
        return p;
    }
    // Stores the totals as given. They are not summed from report lines or ad days: Alpha's ad
    // total is 10 although its ad days add up to 112.5.
    void setTotals(const std::shared_ptr<TVKProduct>& product, const char* revenue, const char* adRevenue) {
        auto t = insert<TVKProductTotals>();
        t->setTotalRevenue(dec(revenue));
        t->setTotalIAdRevenue(dec(adRevenue));
        product->setTotals(t);
    }
    std::shared_ptr<TVKPartnerShare> addShare(const std::shared_ptr<TVKPartner>& partner,
                                              const std::shared_ptr<TVKProduct>& product) {
        auto s = insert<TVKPartnerShare>();
        s->setPartner(partner);
        s->setProduct(product);
        return s;
    }
    // Adds to the share's splits without replacing any, so one share can hold several of the same
    // type that differ in start date. The calculation type is 0 throughout.
    std::shared_ptr<TVKPartnerSplit> addSplit(const std::shared_ptr<TVKPartnerShare>& share, qint64 type,
                                              const platform::Date& start, const char* value) {
        auto s = insert<TVKPartnerSplit>();
        s->setSplitType(type);
        s->setCalculationType(0);
        s->setStartDate(start);
        s->setCalculationValue(dec(value));
        s->setShare(share);
        return s;
    }
    // The identifier is what payment lines refer to; no relationship is set between a report and a
    // payment.
    std::shared_ptr<TVKReport> addReport(const QString& type, qint64 tarvekId) {
        auto r = insert<TVKReport>();
        r->setType(type);
        r->setTarvekId(tarvekId);
        return r;
    }
    void addReportLine(const std::shared_ptr<TVKReport>& report, const std::shared_ptr<TVKProduct>& product, const char* revenue,
                       qint64 units) {
        auto line = insert<TVKReportRecord>();
        line->setTotalRevenueInUSD(dec(revenue));
        line->setTotalUnitsWithRevenue(units);
        line->setProduct(product);
        report->addRecordsObject(line);
    }
    // The report is named by number only, so a line can carry an identifier that no report has, or
    // none at all.
    void addPaymentLine(const std::shared_ptr<TVKPayment>& payment, std::optional<qint64> reportId, const char* amount) {
        auto line = insert<TVKPaymentRecord>();
        line->setMonthlyFinancialReportTarvekId(reportId);
        line->setPaymentAmount(dec(amount));
        payment->addRecordsObject(line);
    }
    void addAdDay(const std::shared_ptr<TVKProduct>& product, const platform::Date& date, const char* revenue) {
        auto day = insert<TVKIAdDayData>();
        day->setDate(date);
        day->setRevenue(dec(revenue));
        day->setProduct(product);
    }

    // Builds the world on the work context and saves it.
    PartnerWorld makeWorld() {
        PartnerWorld w;
        // on(...) waits for the block to finish, which is why capturing w by reference works and w
        // is filled in before the save below.
        on([&] {
            const platform::Date longAgo = pacific(2012, 1, 1);
            const platform::Date sold = pacific(2012, 6, 1);
            w.earned = pacific(2013, 3, 15, 12);
            w.account = insert<TVKConnectAccount>();
            w.partner = insert<TVKPartner>();
            w.partner->setName(QStringLiteral("Acme Partners"));
            w.partner->setConnectAccount(w.account);

            w.alpha = addProduct(w.account, "Alpha", 1, sold);
            w.alphaCoins = addProduct(w.account, "Alpha Coins", 6, sold, w.alpha);
            // Beta has no first sale date, only a first ad sale date, so code that looks at the
            // former alone finds nothing for it.
            w.beta = addProduct(w.account, "Beta", 2, platform::Date());
            w.beta->setFirstIAdSaleDate(sold);
            w.gamma = addProduct(w.account, "Gamma", 1, sold);
            // Gamma itself gets no share; the partner takes part only through this child product,
            // which has no report lines, ad days or totals.
            w.gammaGems = addProduct(w.account, "Gamma Gems", 7, platform::Date(), w.gamma);
            // First sold on 2013-06-01, after the payment's earned date, although its split below
            // already starts in 2012.
            w.future = addProduct(w.account, "Future", 1, pacific(2013, 6, 1));
            w.delta = addProduct(w.account, "Delta", 1, sold);
            setTotals(w.alpha, "100", "10");
            setTotals(w.beta, "50", "8");

            w.alphaShare = addShare(w.partner, w.alpha);
            // Of Alpha's two type 0 splits, this is the one already in force at the earned date,
            // so 0.5 applies there and not 0.25.
            addSplit(w.alphaShare, 0, longAgo, "0.5");
            addSplit(w.alphaShare, 0, w.earned.addingSeconds(1), "0.25");  // a second too late
            addSplit(w.alphaShare, 1, longAgo, "0.25");
            w.coinsShare = addShare(w.partner, w.alphaCoins);
            addSplit(w.coinsShare, 0, w.earned, "0.3");  // starts on the earned date itself
            w.betaShare = addShare(w.partner, w.beta);
            addSplit(w.betaShare, 0, longAgo, "0");
            addSplit(w.betaShare, 1, longAgo, "0.25");
            w.gemsShare = addShare(w.partner, w.gammaGems);
            addSplit(w.gemsShare, 0, longAgo, "0.1");
            w.futureShare = addShare(w.partner, w.future);
            addSplit(w.futureShare, 0, longAgo, "0.5");
            w.deltaShare = addShare(w.partner, w.delta);
            // Both types are present but zero, which differs from a share that has no splits.
            addSplit(w.deltaShare, 0, longAgo, "0");
            addSplit(w.deltaShare, 1, longAgo, "0");

            // The lines add up to 60 + 10 + 20 = 90, so Alpha holds 60/90 of this report, Alpha
            // Coins 10/90 and Beta 20/90. Changing one revenue shifts the proportions of all
            // three.
            auto r1 = addReport("Monthly Financial", 101);
            addReportLine(r1, w.alpha, "60", 6);
            addReportLine(r1, w.alphaCoins, "10", 10);
            addReportLine(r1, w.beta, "20", 4);
            auto r2 = addReport("Monthly Financial", 102);  // sums to 0
            addReportLine(r2, w.alpha, "5", 1);
            addReportLine(r2, w.beta, "-5", 0);
            auto r3 = addReport("Monthly", 103);  // no financial report
            addReportLine(r3, w.alpha, "1000", 100);

            w.payment = insert<TVKPayment>();
            w.payment->setConnectAccount(w.account);
            w.payment->setCurrencyCode("EUR");
            // Set independently of the lines below, which add up to 80 + 10 + 1000 + 5 + 7 = 1102.
            w.payment->setAmount(dec("95"));
            w.payment->setEarnedDate(w.earned);
            addPaymentLine(w.payment, 101, "80");
            addPaymentLine(w.payment, 102, "10");
            addPaymentLine(w.payment, 103, "1000");
            // No report has the identifier 999, and the next line names no report at all: two
            // different ways for the lookup to find nothing.
            addPaymentLine(w.payment, 999, "5");
            addPaymentLine(w.payment, std::nullopt, "7");

            // Within the period Alpha's ad revenue is 10 + 2.5 = 12.5; the 100 dated a day after
            // the end must stay out. The dates are Pacific midnights, so the last day is stored as
            // its first instant.
            addAdDay(w.alpha, pacific(2013, 2, 24), "10");  // first day of the period
            addAdDay(w.alpha, pacific(2013, 3, 30), "2.5");  // last day of the period
            addAdDay(w.alpha, pacific(2013, 3, 31), "100");  // the next period
            addAdDay(w.beta, pacific(2013, 3, 1), "8");

            // The two rates agree in code, identifier and date, so only the order of insertion
            // tells them apart. Swapping the lines would make 1.3 the later one.
            addRate("EUR", 2, w.earned, "1.3");
            addRate("EUR", 2, w.earned, "1.25");  // stored last: the rate of the day
        });
        // Called after the block because it queues and waits on both contexts itself.
        saveAll();
        return w;
    }
};

}  // namespace testing_support
