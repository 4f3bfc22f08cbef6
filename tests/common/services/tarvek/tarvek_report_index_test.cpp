// The report listing read from its file piece by piece: the envelope as the
// client reads it, the pieces in the file's order, and files that are no JSON.
#include "common/services/tarvek/tarvek_report_index.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tarvek_report_index::Item;

class ReportIndexTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString write(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("index.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    // The pieces as "kind uuid/vendor value" lines.
    tarvek_report_index::Envelope read(const QByteArray& text, QStringList* pieces, const QStringList& refused = {}) {
        static const char* kinds[] = {"account", "vendor", "name", "payment", "report"};
        return tarvek_report_index::read(
            write(text), [&](const QString& uuid) { return !refused.contains(uuid); },
            [&](const Item& item) {
                QString value;
                if (item.kind >= Item::VendorName)
                    value = QString::fromUtf8(
                        QJsonDocument::fromVariant(QVariantList{item.value.toVariant()}).toJson(QJsonDocument::Compact));
                *pieces << QStringLiteral("%1 %2/%3 %4").arg(kinds[item.kind], item.accountUuid, item.vendorId, value).trimmed();
            });
    }
};

TEST_F(ReportIndexTest, PiecesComeInTheOrderOfTheFile) {
    QStringList pieces;
    const auto envelope = read(R"({"accounts": {
        "u-2": {"v-9": {"reports": [{"id": 1}, "junk"], "extra": {"reports": [5]}, "name": "Nine \u00e9",
                        "payments": [{"id": 7, "records": [{"id": 8}]}, null]},
                "v-8": "not a vendor"},
        "u-1": {"v-1": {"payments": {"not": "a list"}, "reports": [{"id": 2}]}},
        "u-3": [1, 2]
    }, "success": true, "other": [{"deep": [[[]]]}]})",
                               &pieces, {QStringLiteral("u-1")});
    EXPECT_TRUE(envelope.readable);
    EXPECT_TRUE(envelope.success);
    EXPECT_EQ(pieces, (QStringList{
                          "account u-2/",
                          "vendor u-2/v-9",
                          R"(report u-2/v-9 [{"id":1}])",
                          R"(report u-2/v-9 ["junk"])",
                          "name u-2/v-9 [\"Nine \u00e9\"]",
                          R"(payment u-2/v-9 [{"id":7,"records":[{"id":8}]}])",
                          "payment u-2/v-9 [null]",
                          "vendor u-2/v-8",
                          "account u-1/",  // refused: nothing of its vendors
                          "account u-3/",
                      }));
}

// Keys, entries and texts past their bounds are read over and left out, each
// counted; what is within them still comes, and the grammar is still checked.
// A vendor name past its bound comes kept to its start.
TEST_F(ReportIndexTest, KeysEntriesAndTextsPastTheirBoundsAreLeftOut) {
    using namespace tarvek_report_index;
    const QByteArray longKey(kLongestKey + 1, 'k');
    const QByteArray longText(kLongestField + 1, 'n');
    QByteArray bigEntry = "[";
    while (bigEntry.size() <= kLongestEntry) bigEntry += "[0,1,2,3,4,5,6,7,8,9],";
    bigEntry += "0]";
    const QByteArray text = R"({"success": true, "errors": [], "accounts": {")" + longKey + R"(": {"v": {}},
        "u": {")" + longKey +
                            R"(": {"reports": [{"id": 9}]},
              "v": {"name": ")" +
                            longText + R"(", "reports": [)" + bigEntry + R"(, {"id": 1, "file_name": ")" + longText +
                            R"("}, {"id": 2, "file_name": "S_D_1.txt"}],
                    "payments": [{"id": 3, "records": [{")" +
                            longText + R"(": 1}]}, {"id": 4}]}}}})";
    QStringList pieces;
    const Envelope envelope = read(text, &pieces);
    EXPECT_TRUE(envelope.readable) << envelope.problem.toStdString();
    EXPECT_TRUE(envelope.success);
    // A vendor name is no entry: it comes kept to its start.
    EXPECT_EQ(pieces, (QStringList{"account u/", "vendor u/v", "name u/v [\"" + QString(kLongestField, u'n') + "\"]",
                                   R"(report u/v [{"file_name":"S_D_1.txt","id":2}])", R"(payment u/v [{"id":4}])"}));
    EXPECT_EQ(envelope.leftOut, 5);
    EXPECT_EQ(envelope.leftOutReason, QStringLiteral("an account key longer than %1 characters").arg(kLongestKey));
    // Past a bound is still no excuse for broken JSON.
    pieces.clear();
    EXPECT_FALSE(read(R"({"accounts": {"u": {"v": {"reports": [[)" + bigEntry + R"(]}}}})", &pieces).readable);
}

// A vendor name of any length comes as its first characters and its length in
// characters (UTF-16), escapes and characters of several bytes counted as read;
// a character the cut would halve is left out whole.
TEST_F(ReportIndexTest, AVendorNameComesAsItsStartAndItsLength) {
    using namespace tarvek_report_index;
    const QByteArray n = QByteArray(kLongestField - 1, 'n');
    const QString nn = QString::fromLatin1(n);
    const struct {
        const char* name;
        QByteArray sent;  // the JSON text of the name
        QString start;
        qsizetype length;
    } cases[] = {
        {"short, escaped", "\"A\\\"B \\u00e9 \\ud83d\\ude00 \xc3\xa9 \xf0\x9f\x98\x80\"",
         QStringLiteral("A\"B \u00e9 \U0001F600 \u00e9 \U0001F600"), 13},
        {"one past the bound", "\"" + n + "ab\"", nn + "a", kLongestField + 1},
        {"of megabytes", "\"" + n + "a" + QByteArray(3 << 20, 'b') + "\"", nn + "a", kLongestField + (3 << 20)},
        {"a pair across the cut, escaped", "\"" + n + "\\ud83d\\ude00 Co\"", nn, kLongestField + 4},
        {"a pair across the cut, as bytes", "\"" + n + "\xf0\x9f\x98\x80 Co\"", nn, kLongestField + 4},
        {"three bytes a character", "\"" + n + "\xe2\x82\xac\xe2\x82\xac" + QByteArray(7000, 'x') + "\"", nn + u'\u20ac',
         kLongestField + 1 + 7000},
        // Read far past what is kept, the kept bytes ending inside an escape.
        {"escapes of megabytes", "\"x" + QByteArray("\\u00e9").repeated(1 << 18) + "\"",
         "x" + QString(kLongestField - 1, u'\u00e9'), 1 + (1 << 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString start;
        qsizetype length = -1;
        int names = 0;
        const Envelope envelope =
            tarvek_report_index::read(write(R"({"accounts": {"u": {"v": {"name": )" + c.sent + R"(, "reports": [{"id": 1}]}}}})"),
                                      nullptr, [&](const Item& item) {
                                          if (item.kind != Item::VendorName) return;
                                          ++names;
                                          start = item.value.toString();
                                          length = item.length;
                                      });
        EXPECT_TRUE(envelope.readable) << envelope.problem.toStdString();
        EXPECT_EQ(envelope.leftOut, 0);
        EXPECT_EQ(names, 1);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
    }
}

TEST_F(ReportIndexTest, TheEnvelopeDecidesAsTheClientDoes) {
    const struct {
        const char* name;
        QByteArray text;
        bool success;
        int pieces;
    } cases[] = {
        {"refused", R"({"accounts": {"u": {}}, "success": false, "errors": ["busy"]})", false, 0},
        {"no success key", R"({"accounts": {"u": {}}})", true, 1},
        {"success as 1", R"({"success": 1, "accounts": {"u": {}}})", true, 1},
        {"no accounts", R"({"success": true})", true, 0},
        {"a fragment", "null", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList pieces;
        const auto envelope = read(c.text, &pieces);
        EXPECT_TRUE(envelope.readable) << envelope.problem.toStdString();
        EXPECT_EQ(envelope.success, c.success);
        EXPECT_EQ(pieces.size(), c.pieces);
        if (!c.success) {
            EXPECT_EQ(envelope.errors.toArray().first().toString(), QStringLiteral("busy"));
        }
    }
}

// A file that is no JSON gives nothing at all, even where its start would read.
TEST_F(ReportIndexTest, AFileThatIsNoJsonGivesNoPieces) {
    const QByteArray deep = QByteArray(1000, '[') + QByteArray(1000, ']');
    const QByteArray cases[] = {
        R"({"accounts": {"u": {"v": {"reports": [{"id": 1}]}}}, "success": true)",  // cut short
        R"({"accounts": {"u": {}}} {})",
        R"({"accounts": {"u": {"v": {"name": "a\qb"}}}})",
        R"({"accounts": {"u": {"v": {"reports": [01]}}}})",
        R"({"accounts": {"u": {"v": {"reports": [1,]}}}})",
        R"({"accounts": {"u": {"v": {"reports": [tru]}}}})",
        "{\"accounts\": {\"u\": {\"v\": {\"name\": \"a\nb\"}}}}",
        "{\"accounts\": " + deep + "}",
        "",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.left(80).toStdString());
        QStringList pieces;
        const auto envelope = read(text, &pieces);
        EXPECT_FALSE(envelope.readable);
        EXPECT_FALSE(envelope.success);
        EXPECT_FALSE(envelope.problem.isEmpty());
        EXPECT_TRUE(pieces.isEmpty());
    }
}

// A listing far larger than the reader's buffer: every report comes, in order.
TEST_F(ReportIndexTest, AListingLargerThanTheBufferIsReadWhole) {
    QByteArray text = R"({"success": true, "accounts": {"u": {"v": {"reports": [)";
    for (int n = 0; n < 20000; ++n) text += (n ? "," : "") + QByteArray(R"({"id": )") + QByteArray::number(n) + "}";
    text += "]}}}}";
    int reports = 0;
    bool inOrder = true;
    const auto envelope = tarvek_report_index::read(write(text), nullptr, [&](const Item& item) {
        if (item.kind != Item::Report) return;
        inOrder = inOrder && item.value.toObject().value("id").toInt() == reports;
        ++reports;
    });
    EXPECT_TRUE(envelope.success);
    EXPECT_EQ(reports, 20000);
    EXPECT_TRUE(inOrder);
}

}  // namespace
