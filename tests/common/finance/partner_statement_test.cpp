// The partner statement of the small world (partners_fixture.h), compared whole
// with the expected text, and the cases that change its groups.
#include "common/finance/partner_statement.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"

#include "support/partners_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace testing_support;

namespace {

// A file that does not open is recorded as a failure without stopping the test; the comparison
// with the text then fails as well.
QString expectedText(const QString& name) {
    QFile file(QStringLiteral(TARVEK_TESTS_DIR "/common/finance/fixtures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

class PartnerStatementTest : public PartnersStoreFixture {
protected:
    void SetUp() override {
        PartnersStoreFixture::SetUp();
        w = makeWorld();
    }
    // The text generateReport hands to the main queue.
    QString generate(const std::shared_ptr<TVKPartner>& partner) {
        std::unique_ptr<TVKPartnerReport> report;
        on([&] { report = std::make_unique<TVKPartnerReport>(partner, w.payment); });
        std::optional<QString> text;
        report->generateReport([&](const QString& t) {
            // The callback must run on the application's main thread, whichever thread built the
            // text.
            EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
            text = t;
        });
        report.reset();  // the build keeps what it needs
        // The text arrives through the main thread's event queue, so the loop has to process
        // events to let it in; simply blocking would keep it out. After ten seconds it gives up,
        // and the check below fails instead of the test hanging.
        QElapsedTimer timer;
        timer.start();
        while (!text && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(text.has_value());
        return text.value_or(QString());
    }
    PartnerWorld w;
};

TEST_F(PartnerStatementTest, StatementOfAPaymentMatchesTheExpectedText) {
    const QString text = generate(w.partner);
    // As std::string, two texts that differ are shown by gtest in readable form, line by line.
    EXPECT_EQ(text.toStdString(), expectedText("partner_statement_acme_2013-03.txt").toStdString());
    on([&] { EXPECT_EQ(TVKPartnerReport::reportNameForPartner(w.partner, w.payment), "2013-03 - Acme Partners"); });
}

TEST_F(PartnerStatementTest, APartnerWithoutObligationsGetsTheHeadAndAZeroTotal) {
    std::shared_ptr<TVKPartner> nobody;
    on([&] {
        nobody = insert<TVKPartner>();
        nobody->setName("Nobody");
    });
    saveAll();
    // Fields are separated by tabs: name, earned, percent, owed. A total has no percent, which
    // leaves two tabs in a row.
    EXPECT_EQ(generate(nobody), "March 2013 Partner Report for Nobody\nCurrency: EUR\n\nTotal Proceeds\t0\t\t0");
}

// A payment earned in the first Pacific hour of a month belongs to that month in
// every zone the tests run in, west of the Pacific too.
TEST_F(PartnerStatementTest, TheStatementsMonthIsTheStoresPacificMonth) {
    std::shared_ptr<TVKPartner> nobody;
    on([&] {
        // This instant is 08:00 UTC on 1 March but still 22:00 on 28 February in Honolulu, so
        // formatting in the machine's zone could give February.
        w.payment->setEarnedDate(pacific(2013, 3, 1, 0));
        nobody = insert<TVKPartner>();
        nobody->setName("Nobody");
        EXPECT_EQ(TVKPartnerReport::reportNameForPartner(nobody, w.payment), "2013-03 - Nobody");
    });
    saveAll();
    EXPECT_TRUE(generate(nobody).startsWith("March 2013 Partner Report for Nobody\n"));
}

TEST_F(PartnerStatementTest, AGroupWithoutLinesIsLeftOutButCountsInTheTotal) {
    // Beta's only line was its ads; without cached ad revenue it has none.
    on([&] { w.beta->totals()->setTotalIAdRevenue(platform::Decimal()); });
    saveAll();
    const QString text = generate(w.partner);
    EXPECT_FALSE(text.contains("Beta")) << text.toStdString();
    // The total still includes Beta: earned 63.3333 + 8.8889 + 24.1778 = 96.4, owed 29.1667 +
    // 2.6667 + 1.6 = 33.4334, shown as 33.43. Clearing the cached revenue takes away the printed
    // line, not the amounts.
    EXPECT_TRUE(text.endsWith("\nGamma\n  Gamma Gems\t0\t10%\t0\ton 0 units\nProceeds\t0\t\t0\n\nTotal Proceeds\t96.4\t\t33.43"))
        << text.toStdString();
}

TEST_F(PartnerStatementTest, APaidObligationCountsWithTheAmountPaid) {
    on([&] {
        for (const auto& o : w.partner->obligationsForPayment(w.payment))
            if (o->partnerShareId() == w.betaShare->objectId()) {
                // 100 replaces the computed 1.6, so the two amounts can be told apart in the text.
                o->setAmountOwed(dec("100"));
                w.partner->payObligation(*o);
            }
    });
    saveAll();
    const QString text = generate(w.partner);
    // The group shows the computed amounts; the grand total the paid one.
    EXPECT_TRUE(text.contains("Beta\n  Ads\t6.4\t25%\t1.6\nProceeds\t24.18\t\t1.6\n")) << text.toStdString();
    // Owed is 33.4333 - 1.6 + 100 = 131.8333; the earned column does not change.
    EXPECT_TRUE(text.endsWith("Total Proceeds\t96.4\t\t131.83")) << text.toStdString();
}

TEST_F(PartnerStatementTest, AGonePartnerGivesAnEmptyText) {
    std::unique_ptr<TVKPartnerReport> report;
    on([&] {
        // The report is made while the partner still exists; the deletion is saved before the text
        // is asked for.
        report = std::make_unique<TVKPartnerReport>(w.partner, w.payment);
        tvk_delete(w.partner);
    });
    saveAll();
    PartnersLogCapture log;
    // The starting value shows that an empty result came from reportText and not from a block that
    // never ran.
    QString text = QStringLiteral("unset");
    report->context()->performAndWait([&] { text = report->reportText(); });
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(log.contains("partner or its payment no longer exists"));
}

TEST_F(PartnerStatementTest, NumbersAreFormattedForTheStatement) {
    const struct {
        const char* amount;
        const char* text;
    } amounts[] = {{"1234.5", "1,234.5"}, {"12", "12"}, {"0", "0"}, {"-1234.567", "-1,234.57"}, {"0.004", "0"}};
    // Amounts get at most two decimals and a comma between thousands, and trailing zeros are
    // dropped, so 0.004 becomes a plain 0.
    for (const auto& c : amounts) EXPECT_EQ(TVKPartnerReport::formatCurrency(dec(c.amount)), c.text) << c.amount;
    EXPECT_EQ(TVKPartnerReport::formatPercent(dec("0.5")), "50%");
    // 12.5 becomes 12: percentages have no decimals, and this half is not rounded up.
    EXPECT_EQ(TVKPartnerReport::formatPercent(dec("0.125")), "12%");
    EXPECT_EQ(TVKPartnerReport::formatDate(pacific(2013, 3, 15, 12)), "March 2013");
}

}  // namespace
