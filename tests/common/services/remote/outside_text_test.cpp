// Outside text as a log line or an entry quotes it: whole when short, else its
// start and its full length, whatever form it came in.
#include "common/services/remote/outside_text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(OutsideText, LongTextKeepsItsStartAndSaysItsLength) {
    EXPECT_EQ(outside_text::cut(QStringView(u"short"), 5), QStringLiteral("short"));
    EXPECT_EQ(outside_text::cut(QStringView(u"longer"), 5), QStringLiteral("longe… (6 characters)"));
    // Bytes are decoded only as far as they are quoted; a character cut in two is no fault.
    EXPECT_EQ(outside_text::cut(QByteArray("caf\xc3\xa9"), 10), QStringLiteral("café"));
    EXPECT_EQ(outside_text::cut(QByteArray(1 << 20, 'x'), 3), QStringLiteral("xxx… (1048576 bytes)"));
    EXPECT_EQ(outside_text::cut(QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9"), 2), QStringLiteral("éé… (3 characters)"));
    EXPECT_EQ(outside_text::cut(QJsonValue(QJsonArray{1, QJsonObject{{"a", "bcdef"}}}), 8),
              QStringLiteral("[1,{\"a\":… (17 characters)"));
    EXPECT_EQ(outside_text::cut(QJsonValue()), QStringLiteral("(null)"));
}

}  // namespace
