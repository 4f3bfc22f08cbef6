// Partner obligations of a small world (partners_fixture.h), exact to the last
// digit: the sales part from the payment's financial reports, the ad part over
// the fiscal period converted to the payment's currency, the split in force,
// and the paid / statement records.
#include "common/money/context_rate_source.h"
#include "common/finance/partner_accounting.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_payment.h"
#include "common/model/tvk_partner_share.h"

#include "support/manual_clock.h"
#include "support/partners_fixture.h"

using namespace testing_support;
using platform::Date;
using platform::Decimal;

namespace {

class PartnerAccountingTest : public PartnersStoreFixture {
protected:
    void SetUp() override {
        PartnersStoreFixture::SetUp();
        w = makeWorld();
    }
    TVKPartnerObligationPtr obligationOf(const QList<TVKPartnerObligationPtr>& obligations,
                                         const std::shared_ptr<TVKPartnerShare>& share) {
        for (const auto& o : obligations)
            if (o->partnerShareId() == share->objectId()) return o;
        return nullptr;
    }
    PartnerWorld w;
};

TEST_F(PartnerAccountingTest, ObligationsOfAPaymentAreExactDecimals) {
    PartnersLogCapture log;
    on([&] {
        const auto obligations = w.partner->obligationsForPayment(w.payment);
        // Future has not sold by the earned date; Delta's splits give nothing.
        EXPECT_EQ(obligations.size(), 4);
        EXPECT_FALSE(obligationOf(obligations, w.futureShare));
        EXPECT_FALSE(obligationOf(obligations, w.deltaShare));

        struct Row {
            std::shared_ptr<TVKPartnerShare> share;
            const char* salesEarned;
            const char* salesOwed;
            const char* units;
            const char* adsEarned;
            const char* adsOwed;
            const char* totalEarned;
            const char* owed;
        };
        const Row rows[] = {
            // 80 x 60/90 (report 102 sums to 0 and adds nothing); ads 12.5 USD at 1.25
            {w.alphaShare, "53.333333333333333333333333333333333334", "26.666666666666666666666666666666666667", "6", "10", "2.5",
             "63.333333333333333333333333333333333334", "29.166666666666666666666666666666666667"},
            // the split starting on the earned date is in force
            {w.coinsShare, "8.8888888888888888888888888888888888888", "2.6666666666666666666666666666666666666", "10", "none",
             "none", "8.8888888888888888888888888888888888888", "2.6666666666666666666666666666666666666"},
            // sales at 0 % still computed; ads 8 USD at 1.25, a quarter owed
            {w.betaShare, "17.777777777777777777777777777777777778", "0", "4", "6.4", "1.6",
             "24.177777777777777777777777777777777778", "1.6"},
            {w.gemsShare, "0", "0", "0", "none", "none", "0", "0"},
        };
        for (const Row& row : rows) {
            const auto o = obligationOf(obligations, row.share);
            ASSERT_TRUE(o) << row.share->product()->name().toStdString();
            SCOPED_TRACE(row.share->product()->name().toStdString());
            EXPECT_EQ(show(o->salesTotalEarned()), row.salesEarned);
            EXPECT_EQ(show(o->salesAmountOwed()), row.salesOwed);
            EXPECT_EQ(show(o->unitsSold()), row.units);
            EXPECT_EQ(show(o->adsTotalEarned()), row.adsEarned);
            EXPECT_EQ(show(o->adsAmountOwed()), row.adsOwed);
            EXPECT_EQ(show(o->totalEarned()), row.totalEarned);
            EXPECT_EQ(show(o->amountOwed()), row.owed);
            EXPECT_EQ(o->currencyCode(), "EUR");
            EXPECT_EQ(o->paymentId(), w.payment->objectId());
            EXPECT_FALSE(o->paid());
            EXPECT_FALSE(o->reportGenerated());
        }
    });
    EXPECT_TRUE(log.contains("Financial report 102 has a total revenue of 0")) << log.lines().join('\n').toStdString();
}

TEST_F(PartnerAccountingTest, SplitInForceIsTheLatestStartOnOrBeforeTheDate) {
    on([&] {
        const struct {
            Date date;
            const char* value;
        } cases[] = {
            {pacific(2011, 12, 31), "none"},  // before every split
            {pacific(2012, 1, 1), "0.5"},  // on the first start
            {w.earned, "0.5"},  // the later split starts a second after
            {w.earned.addingSeconds(1), "0.25"},  // exactly its start
            {pacific(2020, 1, 1), "0.25"},
        };
        for (const auto& c : cases) {
            const auto split = w.alphaShare->salesSplitForDate(c.date);
            EXPECT_EQ(split ? show(split->calculationValue()) : std::string("none"), c.value);
        }
        EXPECT_EQ(show(w.alphaShare->iAdSplitForDate(w.earned)->calculationValue()), "0.25");
        EXPECT_EQ(w.alphaShare->salesSplits().size(), 2);
        EXPECT_EQ(w.alphaShare->iAdSplits().size(), 1);
        EXPECT_FALSE(w.alphaShare->isSimpleSplit());
        EXPECT_EQ(w.alphaShare->percentSummary(), QStringLiteral("\u2014"));
        EXPECT_EQ(w.gemsShare->percentSummary(), QStringLiteral("\u2014"));  // no ad split
        addSplit(w.gemsShare, 1, pacific(2012, 1, 1), "0.1");
        EXPECT_TRUE(w.gemsShare->isSimpleSplit());
        EXPECT_EQ(w.gemsShare->percentSummary(), "10%");
    });
}

TEST_F(PartnerAccountingTest, AdRevenueWithoutARateIsLoggedAndCountsNothing) {
    PartnersLogCapture log;
    on([&] {
        // No stored pound rate: the ad part of Alpha cannot be converted.
        w.payment->setCurrencyCode("GBP");
        auto o = obligationOf(w.partner->obligationsForPayment(w.payment), w.alphaShare);
        ASSERT_TRUE(o);
        EXPECT_EQ(show(o->adsTotalEarned()), "0");
        EXPECT_EQ(show(o->adsAmountOwed()), "0");
        EXPECT_EQ(show(o->salesTotalEarned()), "53.333333333333333333333333333333333334");
        EXPECT_EQ(o->currencyCode(), "GBP");

        // A payment in USD takes the ad revenue as stored.
        w.payment->setCurrencyCode("USD");
        o = obligationOf(w.partner->obligationsForPayment(w.payment), w.alphaShare);
        EXPECT_EQ(show(o->adsTotalEarned()), "12.5");
    });
    EXPECT_TRUE(log.contains("No exchange rate converts the ad revenue of Alpha (12.5 USD) to GBP"))
        << log.lines().join('\n').toStdString();
}

TEST_F(PartnerAccountingTest, PayingKeepsThePaidAmountUntilUnpaid) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    on([&] {
        EXPECT_FALSE(w.partner->hasPaidObligations());
        auto beta = obligationOf(w.partner->obligationsForPayment(w.payment), w.betaShare);
        w.partner->payObligation(*beta);
        EXPECT_TRUE(beta->paid());
        const auto record = TVKPartnerPayment::findByPartnerObligation(*beta, context);
        ASSERT_TRUE(record);
        EXPECT_FALSE(tvk_isNew(record));  // a permanent id at once
        EXPECT_TRUE(record->paid());
        EXPECT_EQ(show(record->amountPaid()), "1.6");
        EXPECT_EQ(show(record->partnerAmount()), "1.6");
        EXPECT_EQ(show(record->fullAmount()), "95");
        EXPECT_EQ(record->share(), w.betaShare);
        EXPECT_EQ(record->payment(), w.payment);
        EXPECT_EQ(record->date(), clock.now());  // the installed clock's time
        EXPECT_TRUE(w.partner->hasPaidObligations());
        EXPECT_TRUE(w.betaShare->hasPayments());

        // A later change of the split does not change what was paid.
        w.betaShare->iAdSplitForDate(w.earned)->setCalculationValue(dec("0.5"));
        beta = obligationOf(w.partner->obligationsForPayment(w.payment), w.betaShare);
        EXPECT_TRUE(beta->paid());
        EXPECT_EQ(show(beta->amountOwed()), "1.6");
        EXPECT_EQ(show(beta->adsAmountOwed()), "3.2");

        w.partner->unpayObligation(*beta);
        EXPECT_FALSE(beta->paid());
        EXPECT_EQ(show(record->amountPaid()), "0");
        beta = obligationOf(w.partner->obligationsForPayment(w.payment), w.betaShare);
        EXPECT_FALSE(beta->paid());
        EXPECT_EQ(show(beta->amountOwed()), "3.2");
        EXPECT_FALSE(w.partner->hasPaidObligations());
    });
}

TEST_F(PartnerAccountingTest, MarkingAStatementRecordsItWithoutPaying) {
    on([&] {
        auto gems = obligationOf(w.partner->obligationsForPayment(w.payment), w.gemsShare);
        const Date when = pacific(2013, 4, 2);
        w.partner->markReportGeneratedForObligation(*gems, when);
        EXPECT_TRUE(gems->reportGenerated());
        const auto record = TVKPartnerPayment::findByPartnerObligation(*gems, context);
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->paid());
        EXPECT_EQ(show(record->amountPaid()), "0");
        EXPECT_EQ(record->reportGenerationDate(), when);
        gems = obligationOf(w.partner->obligationsForPayment(w.payment), w.gemsShare);
        EXPECT_TRUE(gems->reportGenerated());
        EXPECT_FALSE(gems->paid());
        EXPECT_EQ(show(w.partner->amountPaidToPartner()), "0");

        w.partner->unmarkReportGeneratedForObligation(*gems);
        EXPECT_FALSE(gems->reportGenerated());
        EXPECT_TRUE(record->reportGenerationDate().isNull());
        EXPECT_FALSE(obligationOf(w.partner->obligationsForPayment(w.payment), w.gemsShare)->reportGenerated());
        EXPECT_EQ(tvk_findInContext<TVKPartnerPayment>(context, QString(), {})->size(), 1);  // one record per obligation
    });
}

TEST_F(PartnerAccountingTest, PartnerTotalsRoundHalfAwayFromZeroObligationsHalfToEven) {
    on([&] {
        // 38 digits plus a half: the totals round up, the obligation to the even digit.
        const char* big = "12345678901234567890123456789012345678";
        auto p1 = insert<TVKPartnerPayment>();
        p1->setShare(w.alphaShare);
        p1->setAmountPaid(dec(big));
        auto p2 = insert<TVKPartnerPayment>();
        p2->setShare(w.betaShare);
        p2->setAmountPaid(dec("0.5"));
        EXPECT_EQ(show(w.alphaShare->amountPaid()), big);
        EXPECT_EQ(show(w.partner->amountPaidToPartner()), "12345678901234567890123456789012345679");

        // A USD payment of one report that holds only Alpha: sales = the line's
        // amount; ads 12.5 x 0.25 owed.
        auto report = addReport("Monthly Financial", 201);
        addReportLine(report, w.alpha, "3", 1);
        auto payment = insert<TVKPayment>();
        payment->setCurrencyCode("USD");
        payment->setEarnedDate(w.earned);
        payment->setConnectAccount(w.account);
        addPaymentLine(payment, 201, big);
        const auto o = obligationOf(w.partner->obligationsForPayment(payment), w.alphaShare);
        ASSERT_TRUE(o);
        EXPECT_EQ(show(o->salesTotalEarned()), big);
        EXPECT_EQ(show(o->adsTotalEarned()), "12.5");
        // ...678 + 12.5 = ...690.5, half to even
        EXPECT_EQ(show(o->totalEarned()), "12345678901234567890123456789012345690");

        // Over both payments of the account: Alpha, Coins, Beta, Gems of the first
        // and the four of the second.
        const Decimal owed = w.partner->amountOwedToPartner();
        EXPECT_FALSE(owed.isNaN());
        EXPECT_GT(owed, dec("6172839450617283945061728394506172839"));
    });
}

}  // namespace
