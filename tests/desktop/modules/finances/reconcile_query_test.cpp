// The Reconcile tab's rows and sums over a real store: months in the Pacific
// calendar, totals across currencies, and the owed figures against the partner
// accounting for the same payment and shares.
#include "desktop/modules/finances/partners_screen.h"
#include "desktop/modules/finances/reconcile_query.h"

#include "common/model/tvk_partner.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/file_writer.h"
#include "platform/foundation/user_defaults.h"
#include "support/partners_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace testing_support;
using platform::Decimal;

namespace {

// Runs the Reconcile tab's query functions on records inserted into the fixture's store and checks
// rows, sums and statement files. Tests add accounts, payments, rates and shares inside `on`, pass
// payments to `buildYears`, and feed a year's rows to `yearTotal` or `partnerRows`. The one
// converter ties this together: it reads rates through the store's context and the display
// currency from a settings file private to the test. It must therefore be built after the base
// `SetUp` and dropped before the base `TearDown`.
class ReconcileQueryTest : public PartnersStoreFixture {
protected:
    void SetUp() override {
        PartnersStoreFixture::SetUp();
        ASSERT_TRUE(tmp.isValid());
        defaults = std::make_unique<platform::UserDefaults>(tmp.filePath(QStringLiteral("defaults.plist")));
        setDisplayCurrency("USD");
    }
    void TearDown() override {
        converter.reset();
        PartnersStoreFixture::TearDown();
    }
    // Stores the code first, then replaces the converter, so the new one finds the setting in
    // place however early it reads it. A test may switch currency midway, but a reference to the
    // previous converter dangles afterwards.
    void setDisplayCurrency(const char* code) {
        defaults->setValue(CurrencyConverter::kSelectedCurrencyKey, QString::fromLatin1(code));
        converter = std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(context), nullptr, *defaults);
    }
    // The paid date is a fixed 30 days after the earned date, so it often falls in another month:
    // earned 15 March, paid 14 April. Tests that expect a March row or a 2013-03 name thus also
    // show that the earned date decides.
    std::shared_ptr<TVKPayment> addPayment(const std::shared_ptr<TVKConnectAccount>& account, const char* code,
                                           const char* amount, const platform::Date& earned) {
        auto p = insert<TVKPayment>();
        p->setConnectAccount(account);
        p->setCurrencyCode(QString::fromLatin1(code));
        p->setAmount(dec(amount));
        p->setEarnedDate(earned);
        p->setPaidOnDate(earned.addingSeconds(30 * 86400));
        return p;
    }
    // Flattens a year to its month names in row order, with a star on payment rows, so one list
    // comparison covers order, placeholders and repeated months.
    static QStringList months(const ReconcileYear& year) {
        QStringList out;
        for (const auto& row : year.rows) out << (row.isPayment ? row.monthName + QStringLiteral("*") : row.monthName);
        return out;
    }

    // Members are destroyed in reverse order: the converter goes before the defaults it was given,
    // and the defaults before the folder holding their file.
    QTemporaryDir tmp;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<CurrencyConverter> converter;
};

// The first sale is in 2012 and the current date in 2013, so those two years appear in any case,
// while 2009 appears only because payments were earned in it.
TEST_F(ReconcileQueryTest, YearsRunFromTheFirstSaleAndKeepEveryPaymentsYear) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        // Earned on the first of the month in Pacific time: in Tokyo it is already the
        // first, in UTC the second; either way it is March.
        auto march = addPayment(account, "USD", "10", pacific(2009, 3, 1, 0, 30));
        // In UTC this is already 06:30 on 1 April, so a month taken from UTC would land in the
        // wrong row.
        auto marchAgain = addPayment(account, "USD", "5", pacific(2009, 3, 31, 23, 30));
        // In UTC this is 07:59 on 1 January 2013; both the year and the month depend on the
        // Pacific calendar.
        auto december = addPayment(account, "USD", "7", pacific(2012, 12, 31, 23, 59));
        const auto years =
            reconcile::buildYears({march, marchAgain, december}, pacific(2012, 6, 1), pacific(2013, 2, 1), *converter);
        QList<int> numbers;
        for (const auto& y : years) numbers << y.year;
        // 2009 has payments; 2010 and 2011 lie between it and the first sale: not shown.
        EXPECT_EQ(numbers, (QList<int>{2009, 2012, 2013}));
        // A month with payments gets one row for each and no placeholder: two for March plus
        // eleven other months make 13 rows.
        EXPECT_EQ(months(years[0]), (QStringList{"January", "February", "March*", "March*", "April", "May", "June", "July",
                                                 "August", "September", "October", "November", "December"}));
        EXPECT_EQ(months(years[1]).last(), "December*");
        EXPECT_EQ(years[1].rows.size(), 12);
        EXPECT_EQ(years[0].key, pacific(2009, 1, 1));
        EXPECT_EQ(converter->currencyStringFromNumber(reconcile::yearTotal(years[0].rows, *converter)), "$15.00");
    });
}

// With no payments and a default-constructed first sale date, the current date alone supplies the
// year. Placeholders can't be reconciled and add nothing to the total.
TEST_F(ReconcileQueryTest, AnEmptyStoreShowsThisYearWithTwelvePlaceholders) {
    on([&] {
        const platform::Date now = pacific(2014, 7, 4);
        const auto years = reconcile::buildYears({}, platform::Date(), now, *converter);
        ASSERT_EQ(years.size(), 1);
        EXPECT_EQ(years[0].year, 2014);
        EXPECT_EQ(years[0].rows.size(), 12);
        for (const auto& row : years[0].rows) EXPECT_FALSE(row.canReconcile());
        EXPECT_EQ(converter->currencyStringFromNumber(reconcile::yearTotal(years[0].rows, *converter)), "$0.00");
    });
}

TEST_F(ReconcileQueryTest, TotalsConvertEachPaymentAtItsOwnEarnedDate) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        // Each rate is dated at the very instant a payment was earned. Using one rate for both
        // would give $41.00 or $31.00 instead of $36.00.
        addRate("EUR", 2, pacific(2013, 1, 15, 12), "2");
        addRate("EUR", 2, pacific(2013, 2, 15, 12), "1.5");
        auto jan = addPayment(account, "EUR", "10", pacific(2013, 1, 15, 12));
        auto feb = addPayment(account, "EUR", "10", pacific(2013, 2, 15, 12));
        auto mar = addPayment(account, "USD", "1", pacific(2013, 3, 15, 12));
        const auto years = reconcile::buildYears({jan, feb, mar}, pacific(2013, 1, 1), pacific(2013, 5, 1), *converter);
        ASSERT_EQ(years.size(), 1);
        // 10 x 2 + 10 x 1.5 + 1: not the sum of 20 EUR at one rate.
        EXPECT_EQ(converter->currencyStringFromNumber(reconcile::yearTotal(years[0].rows, *converter)), "$36.00");
        // The rows keep their own currency.
        EXPECT_EQ(years[0].rows[0].earningsString, "€10.00");
        EXPECT_EQ(years[0].rows[2].earningsString, "$1.00");
    });
}

// The owed figures of the Reconcile and Partners tabs are those of the partner
// accounting for the same payment and shares, to the cent.
TEST_F(ReconcileQueryTest, OwedFiguresMatchThePartnerAccounting) {
    const PartnerWorld w = makeWorld();
    struct Case {
        const char* display;
        const char* rowOwed;  // in the payment's currency
        const char* total;  // in the display currency
    };
    // 33.43 x 1.25 = 41.7875, which rounds to 41.79. The row's figure stays in euros in both
    // cases; only the totals follow the display currency.
    const Case cases[] = {
        {"EUR", "€33.43", "€33.43"}, {"USD", "€33.43", "$41.79"},  // at the earned date's 1.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        setDisplayCurrency(c.display);
        on([&] {
            Decimal accounted;
            for (const auto& o : w.partner->obligationsForPayment(w.payment, converter.get())) accounted += o->amountOwed();
            const auto years = reconcile::buildYears({w.payment}, pacific(2012, 6, 1), pacific(2013, 12, 1), *converter);
            const auto& year2013 = years.last();
            ASSERT_EQ(year2013.year, 2013);
            const auto rows = reconcile::partnerRows(year2013.rows, w.partner, context, *converter);
            ASSERT_EQ(rows.size(), 12);
            const PartnerRow& march = rows[2];
            EXPECT_EQ(march.monthName, "March");
            ASSERT_TRUE(march.canPay());
            // Compares the full decimal values, since formatted strings could hide a difference
            // below one cent.
            EXPECT_EQ(march.earnings.toString(), accounted.toString());
            EXPECT_EQ(march.earningsString, c.rowOwed);
            EXPECT_EQ(converter->currencyStringFromNumber(reconcile::partnerTotal(rows, *converter)), c.total);
            // This sum isn't limited to a year, so it equals the year's total only while the world
            // holds no other debt to this partner.
            EXPECT_EQ(converter->currencyStringFromNumber(partners::sumsForPartner(w.partner, *converter).owed), c.total);
            // Months without a payment stay placeholders.
            EXPECT_EQ(rows[0].kind, PartnerRow::Kind::Placeholder);
            // No partner: the payment's row is empty.
            EXPECT_EQ(reconcile::partnerRows(year2013.rows, nullptr, context, *converter)[2].kind, PartnerRow::Kind::NoPartner);
        });
    }
}

TEST_F(ReconcileQueryTest, PaymentsWithoutObligationsOfferNothing) {
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto partner = insert<TVKPartner>();
        partner->setName("Zero");
        partner->setConnectAccount(account);
        auto product = addProduct(account, "Late", 1, pacific(2013, 6, 1));
        // The split is dated 2012, well before the payment, so the missing obligation comes from
        // the product's later first sale and not from a missing share.
        addSplit(addShare(partner, product), 0, pacific(2012, 1, 1), "0.5");
        auto early = addPayment(account, "USD", "10", pacific(2013, 3, 15));  // before the first sale
        const auto years = reconcile::buildYears({early}, pacific(2013, 6, 1), pacific(2013, 7, 1), *converter);
        const auto rows = reconcile::partnerRows(years[0].rows, partner, context, *converter);
        EXPECT_EQ(rows[2].kind, PartnerRow::Kind::NoObligation);
        EXPECT_FALSE(rows[2].canPay());
        EXPECT_FALSE(rows[2].needsPayment());
    });
}

// Each slash or backslash becomes one underscore while dots stay: without separators, `..` can't
// lead out of the chosen folder.
TEST_F(ReconcileQueryTest, StatementNamesAreOneSafeComponent) {
    struct Case {
        const char* partner;
        const char* expected;
    };
    const Case cases[] = {
        {"Acme", "2013-03 - Acme.txt"},
        {"../../etc/passwd", "2013-03 - .._.._etc_passwd.txt"},
        {"a\\b/c", "2013-03 - a_b_c.txt"},
    };
    on([&] {
        auto account = insert<TVKConnectAccount>();
        auto payment = addPayment(account, "USD", "1", pacific(2013, 3, 15, 12));
        for (const Case& c : cases) {
            auto partner = insert<TVKPartner>();
            partner->setName(QString::fromUtf8(c.partner));
            const QString name = reconcile::statementFileName(partner, payment);
            EXPECT_EQ(name, QString::fromUtf8(c.expected));
            EXPECT_FALSE(name.contains(QLatin1Char('/')));
        }
    });
}

TEST_F(ReconcileQueryTest, StatementsAreWrittenWholeOrReported) {
    const QString good = tmp.filePath(QStringLiteral("statement.txt"));
    platform::Error error;
    // The euro sign takes several bytes in UTF-8, so reading it back also checks the encoding.
    ASSERT_TRUE(reconcile::writeStatement(good, QStringLiteral("Total\t€1"), &error));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Total\t€1"));

    // The parent folders don't exist, and the writer is expected to fail, not to create them.
    const QString bad = tmp.filePath(QStringLiteral("missing/folder/statement.txt"));
    EXPECT_FALSE(reconcile::writeStatement(bad, QStringLiteral("x"), &error));
    EXPECT_TRUE(bool(error));
    EXPECT_FALSE(QFile::exists(bad));

    // A disk without room: said so, and no statement cut short is left.
    const QString full = tmp.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    // Room for 10 bytes against 100 characters of text makes the write fail without filling a real
    // disk.
    platform::setFolderRoomForTesting(full, 10);
    EXPECT_FALSE(reconcile::writeStatement(full + QStringLiteral("/statement.txt"), QString(100, u'x'), &error));
    // Reset before the checks, with no assertion in between that could return early, so the limit
    // of 10 never outlasts this test.
    platform::setFolderRoomForTesting(full, -1);
    // `error` still held the missing-folder failure, so checking the prefix proves that this call
    // replaced it.
    EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("The disk is full: ")))
        << error.debugString().toStdString();
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // noticed.
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList());
}

}  // namespace
