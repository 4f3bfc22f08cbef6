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

}  // namespace
