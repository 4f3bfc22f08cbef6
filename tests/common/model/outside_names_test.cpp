// The bound on names kept from outside and the one line that tells the cuts of an
// import.
#include "common/model/outside_names.h"

#include <gtest/gtest.h>

namespace {

using outside_names::Cuts;
using outside_names::kLongest;

TEST(OutsideNames, ANameIsKeptWholeUpToTheLimitAndCutPastIt) {
    EXPECT_TRUE(outside_names::bounded(QString()).isNull());
    const QString fits(kLongest, u'a');
    EXPECT_EQ(outside_names::bounded(fits), fits);
    const QString past = fits + u'b';
    EXPECT_EQ(outside_names::bounded(past), fits + QStringLiteral("… (%1 characters)").arg(kLongest + 1));
    // A surrogate pair across the limit is dropped whole.
    const QString pair = QString(kLongest - 1, u'a') + QString::fromUtf8("\U0001F600") + u'c';
    EXPECT_TRUE(outside_names::bounded(pair).startsWith(QString(kLongest - 1, u'a') + QStringLiteral("… (")));
}

TEST(OutsideNames, CutsAreToldOnceEachInOneLine) {
    Cuts cuts;
    EXPECT_TRUE(cuts.line().isEmpty());
    const QString shortName = QStringLiteral("Sky Atlas");
    EXPECT_EQ(cuts.bound(shortName, QStringLiteral("product name")), shortName);
    EXPECT_TRUE(cuts.isEmpty());

    // A name that asks to be filled in stays as it is.
    const QString title = QStringLiteral("%1 %2 Atlas ") + QString(2 * kLongest, u'x');
    const QString kept = cuts.bound(title, QStringLiteral("product name"));
    EXPECT_EQ(kept, outside_names::bounded(title));
    // The same name again, from another line or another import, counts once.
    Cuts other;
    other.bound(title, QStringLiteral("product name"));
    cuts.add(other);
    cuts.bound(title, QStringLiteral("product name"));
    EXPECT_EQ(cuts.count(), 1);
    EXPECT_EQ(cuts.line(), QStringLiteral("A name longer than %1 characters was kept cut to that length: the product name "
                                          "\"%2…\" (%3 characters).")
                               .arg(QString::number(kLongest), title.left(40), QString::number(title.size())));

    for (const char* what : {"developer name", "vendor name", "imprint"}) cuts.bound(title, QString::fromLatin1(what));
    EXPECT_EQ(cuts.count(), 4);
    const QString line = cuts.line();
    EXPECT_TRUE(line.startsWith(QStringLiteral("4 names longer than %1 characters").arg(kLongest))) << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1String("the vendor name \"%1 %2 Atlas"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1String("imprint")));  // the first three are quoted
    EXPECT_TRUE(line.endsWith(QLatin1String("; and 1 more."))) << line.toStdString();
    EXPECT_LT(line.size(), 500);
}

// Thousands of cuts, each met twice and again through a merge, hold the few texts the
// line quotes and a count: not a kept text each (thousands of 8 KB texts, each compared
// with every earlier one).
TEST(OutsideNames, ThousandsOfCutsHoldTheQuotedTextsAndCountTheRest) {
    constexpr int kDistinct = 6000;
    const auto title = [](int n) {
        return QStringLiteral("Title %1 ").arg(n, 5, 10, QLatin1Char('0')).leftJustified(kLongest + 7, u'x');
    };
    const QString what = QStringLiteral("product name");
    Cuts cuts;
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < kDistinct; ++n) cuts.bound(title(n), what);
    EXPECT_EQ(cuts.count(), kDistinct);
    EXPECT_LE(cuts.heldTexts(), 3);

    // Another import met the last thousand of them and ten more: those ten count.
    Cuts other;
    for (int n = kDistinct - 1000; n < kDistinct + 10; ++n) other.bound(title(n), what);
    cuts.add(other);
    cuts.add(other);
    EXPECT_EQ(cuts.count(), kDistinct + 10);
    EXPECT_LE(cuts.heldTexts(), 3);
    const QString length = QString::number(kLongest + 7);
    EXPECT_EQ(cuts.line(), QStringLiteral("%1 names longer than %2 characters were kept cut to that length: "
                                          "the product name \"%3…\" (%6 characters); the product name \"%4…\" (%6 characters); "
                                          "the product name \"%5…\" (%6 characters); and %7 more.")
                               .arg(QString::number(kDistinct + 10), QString::number(kLongest), title(0).left(40),
                                    title(1).left(40), title(2).left(40), length, QString::number(kDistinct + 7)));
}

// A merge quotes the first cuts met, its own before the other's, and fills the three
// quotes from the other's when it has fewer; what both met is quoted once.
TEST(OutsideNames, AMergeQuotesTheFirstCutsMetInOrder) {
    const auto name = [](char c) { return QString(kLongest + 1, QLatin1Char(c)); };
    const auto quotes = [](const Cuts& cuts) {
        QStringList found;
        const QString line = cuts.line();
        for (qsizetype at = line.indexOf(u'"'); at >= 0; at = line.indexOf(u'"', line.indexOf(u'"', at + 1) + 1))
            found << line.mid(at + 1, 1);
        return found;
    };
    Cuts mine, theirs;
    mine.bound(name('a'), QStringLiteral("imprint"));
    mine.bound(name('b'), QStringLiteral("imprint"));
    for (const char c : {'b', 'c', 'd', 'e'}) theirs.bound(name(c), QStringLiteral("imprint"));
    Cuts empty;
    empty.add(theirs);
    EXPECT_EQ(quotes(empty), QStringList({"b", "c", "d"}));
    mine.add(theirs);
    EXPECT_EQ(mine.count(), 5);
    EXPECT_EQ(quotes(mine), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(mine.line().endsWith(QLatin1String("; and 2 more."))) << mine.line().toStdString();
}

}  // namespace
