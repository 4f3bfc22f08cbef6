// What the notice, news, translation and exchange-rate operations put on the wire
// (checked at the loopback fake), how their answers are read, and how a review is
// joined for translation and split again.
#include "common/services/tarvek/tarvek_service.h"

#include "common/model/tvk_tarvek_account.h"
#include "service_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

using Answer = FakeHttpService::Answer;
using AccountPtr = std::shared_ptr<TVKTarvekAccount>;

namespace {

// These tests share one shape: start a callback-style operation, wait for its block, then compare
// what the block got with what the loopback service received. call() packs the first two steps, so
// a test reads as straight code.
class TarvekNoticesTest : public service_fixture::ServiceTest {
protected:
    // calls is a counter and not a flag, so a block that is answered twice shows up as 2 instead
    // of passing unnoticed.
    struct Outcome {
        int calls = 0;
        bool success = false;
        bool onMainThread = false;
        QJsonValue result;
        platform::Error error;
    };
    // Runs the call on the account's queue and waits for its answer; a second
    // answer, if one comes soon after, is counted too.
    Outcome call(const std::function<void(TarvekServiceResponseBlock)>& start) {
        // The block shares ownership of the outcome, so an answer that comes after the wait has
        // timed out, or after this function has returned, still writes to live memory.
        auto outcome = std::make_shared<Outcome>();
        on([&] {
            start([outcome](bool success, const QJsonValue& result, const platform::Error& error) {
                ++outcome->calls;
                outcome->success = success;
                outcome->result = result;
                outcome->error = error;
                // The thread has to be noted inside the block; once the test reads the outcome it
                // is back on its own thread and could no longer tell.
                outcome->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        });
        // A function that returns a value cannot use ASSERT_TRUE. After a timeout the caller
        // therefore gets an outcome with calls still 0, and its own checks fail too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 10000));
        // qWait goes on handling events, so a second answer queued behind the first is counted
        // before the outcome is copied.
        QTest::qWait(50);
        return *outcome;
    }
};

// Gives the parameters that belong to the operation itself, in the order they were received. One
// without a value is listed as its bare name, which keeps "a" apart from "a=".
QStringList ownParams(const FakeHttpService::Request& request) {
    static const QStringList common = {"app_version", "os_version", "platform"};
    QStringList out;
    for (const auto& pair : request.params) {
        if (common.contains(pair.name)) continue;
        out << (pair.value ? pair.name + "=" + *pair.value : pair.name);
    }
    return out;
}

// Text whose top level is not an object, or which does not parse, comes back as an empty object,
// so use this for objects only.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

TEST_F(TarvekNoticesTest, EachOperationSendsItsMethodPathAndParameters) {
    struct Case {
        const char* method;
        const char* path;
        // Client and account are passed in, so a row can be written before the account exists. The
        // last row alone captures something, withFraction by reference, which outlives the loop.
        std::function<void(TarvekService&, const AccountPtr&, TarvekServiceResponseBlock)> call;
        QStringList params;
    };
    // 1400086400500 ms is 1400086400 s and a half. The last row expects "1400086400.5", so the
    // parameter counts in seconds and must keep the fraction.
    const QDateTime withFraction = QDateTime::fromMSecsSinceEpoch(1400086400500, Qt::UTC);
    // The first currency row passes no date and expects no parameter at all, so a missing date
    // must be left out of the request, not sent without a value.
    const QList<Case> cases = {
        {"GET", "/api/user_notifications", [](auto& c, auto& a, auto b) { c.downloadNotifications(a, b); }, {}},
        {"GET", "/api/news", [](auto& c, auto& a, auto b) { c.loadNews(a, b); }, {}},
        {"POST",
         "/api/translate",
         [](auto& c, auto& a, auto b) { c.translateText("Très bien & co", "en", a, b); },
         {"language_code=en", "text=Très bien & co"}},
        {"GET",
         "/api/currency/download",
         [](auto& c, auto& a, auto b) { c.downloadCurrencyExchangeRates(a, std::nullopt, b); },
         {}},
        {"GET",
         "/api/currency/download",
         [&](auto& c, auto& a, auto b) { c.downloadCurrencyExchangeRates(a, withFraction, b); },
         {"from_date_timestamp=1400086400.5"}},
    };
    const AccountPtr account = signedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Two rows use the same path, so the requests of the row before must be forgotten for the
        // count of one below to mean anything.
        service.reset();
        service.setRoute(c.method, c.path, Answer(200, R"({"success":true})"));
        EXPECT_TRUE(call([&](auto block) { c.call(client, account, block); }).success);
        const auto requests = service.requests();
        // Fatal on purpose, as the lines below index the first request.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].path, c.path);
        // The whole list is compared, so a stray extra parameter or a changed order fails as well
        // as a missing one.
        EXPECT_EQ(ownParams(requests[0]), c.params);
        // ownParams() has dropped the common parameters, so one of them is looked at here to show
        // that they were sent.
        EXPECT_EQ(requests[0].param("platform"), "mac");
        EXPECT_EQ(requests[0].basicCredentials(), "me@example.com:pw");
    }
}

// A translation the caller cannot make is an error for its block, never the end of
// the process, and nothing goes to the service.
TEST_F(TarvekNoticesTest, TranslationWithoutTextLanguageOrAccountFailsOnceOnTheMainThread) {
    const AccountPtr account = signedIn();
    struct Case {
        const char* name;
        QString text;
        QString language;
        bool withAccount;
    };
    // Each row leaves out exactly one of the three arguments, so a failure points at the check for
    // that argument.
    const QList<Case> cases = {
        {"no text", "", "en", true}, {"no language", "Hallo", "", true}, {"no account", "Hallo", "en", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome =
            call([&](auto block) { client.translateText(c.text, c.language, c.withAccount ? account : nullptr, block); });
        // call() has waited a little longer after the first answer, so 1 here also rules out a
        // second one.
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_EQ(outcome.error.domain(), kTarvekServiceErrorDomain);
        EXPECT_EQ(outcome.error.code(), kTarvekServiceMissingArgument);
    }
    // Checked once after the loop, over all the rows: a request sent by any of them would still be
    // listed.
    EXPECT_TRUE(service.requests().isEmpty());
}

// This covers the way there and back. The newline in the text is sent as the same <br/> that parts
// the title from the text, so on return only the position of the first mark tells the title from
// the lines.
TEST_F(TarvekNoticesTest, AReviewIsSentAsOneTextAndItsTranslationSplitIntoTitleAndText) {
    // The answer mixes spaces, tabs, a newline and both spellings of the tag. " Great\t" is
    // trimmed to "Great", and "Line one \n <BR/> line two " becomes two lines with nothing left of
    // the white space around the break.
    service.setRoute("POST", "/api/translate",
                     Answer(200, R"({"success":true,"translated_text":" Great\t<br/>Line one \n <BR/> line two "})"));
    const AccountPtr account = signedIn();
    // The outer optional says whether the block has run, the inner one is what it was given. With
    // a single optional the wait could not tell "no translation" from "not answered yet".
    auto result = std::make_shared<std::optional<std::optional<TarvekService::Translation>>>();
    auto mainThread = std::make_shared<bool>(false);
    on([&] {
        client.translateReview("Super", "Zeile eins\nZeile zwei", "en", account,
                               [result, mainThread](const auto& translation, const platform::Error& error) {
                                   EXPECT_TRUE(error.isNull());
                                   *mainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                                   *result = translation;
                               });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 10000));
    // The first star follows the shared pointer and the second the outer optional, so this tests
    // the inner one, which the next two lines dereference.
    ASSERT_TRUE(**result);
    EXPECT_EQ((**result)->title, "Great");
    EXPECT_EQ((**result)->text, "Line one\nline two");
    EXPECT_TRUE(*mainThread);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests()[0].param("text"), "Super<br/>Zeile eins<br/>Zeile zwei");
}

TEST_F(TarvekNoticesTest, AFailedReviewTranslationGivesNothingAndTheTransportErrorOnly) {
    struct Case {
        const char* name;
        Answer answer;
        bool transportError;
    };
    // A refusal arrives in a sound answer, so the block gets no translation and a null error.
    // Status 500 is a failure of the request and hands its error over.
    const QList<Case> cases = {{"refused", Answer(200, R"({"success":false,"errors":["quota"]})"), false},
                               {"status 500", Answer(500), true}};
    const AccountPtr account = signedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.setRoute("POST", "/api/translate", c.answer);
        auto result = std::make_shared<std::optional<std::optional<TarvekService::Translation>>>();
        auto error = std::make_shared<platform::Error>();
        on([&] {
            client.translateReview("T", "x", "en", account, [result, error](const auto& t, const platform::Error& e) {
                *result = t;
                *error = e;
            });
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result->has_value(); }, 10000));
        // The block must run in both cases; only the translation it is given is empty.
        EXPECT_FALSE(**result);
        EXPECT_EQ(error->isNull(), !c.transportError);
    }
}

TEST_F(TarvekNoticesTest, AnEmptyReviewOrOneWithoutAccountIsNotSent) {
    const AccountPtr account = signedIn();
    // The first round has an account but neither title nor text, the second has a title but no
    // account, so each round has a single reason to be turned down.
    for (const AccountPtr& who : {account, AccountPtr()}) {
        auto calls = std::make_shared<int>(0);
        auto error = std::make_shared<platform::Error>();
        const QString title = who ? "" : "T";
        // Called straight from the test's thread, not through on(), so a block run before the call
        // returns would already have raised the counter at the next check.
        client.translateReview(title, "", "en", who, [calls, error](const auto& t, const platform::Error& e) {
            EXPECT_FALSE(t);
            ++*calls;
            *error = e;
        });
        EXPECT_EQ(*calls, 0);  // never inside the call
        // The refusal comes through the event loop, which has to turn before the counter can move.
        ASSERT_TRUE(QTest::qWaitFor([&] { return *calls > 0; }, 10000));
        QTest::qWait(20);
        EXPECT_EQ(*calls, 1);
        EXPECT_EQ(error->code(), kTarvekServiceMissingArgument);
    }
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST(TarvekTranslationText, JoinAndSplit) {
    EXPECT_EQ(TarvekService::joinedForTranslation("Title", "one\ntwo"), "Title<br/>one<br/>two");
    // The separator is written even when the title is empty. Without it the split would have no
    // mark to go by and could not tell that the title was empty.
    EXPECT_EQ(TarvekService::joinedForTranslation("", "one"), "<br/>one");

    struct Case {
        QString translated;
        QString title;
        QString text;
    };
    // In the first row the title ends at the first "<br/>", and in the rest " <BR/> " becomes a
    // newline, spaces included. The third row shows the difference in strictness: the mixed-case
    // mark stays in the title as it is, because only the exact form ends a title.
    const QList<Case> cases = {
        {"Title<br/>one <BR/> two", "Title", "one\ntwo"},
        // Without a separator the whole translation is the text.
        {" all of it\t", "", "all of it"},
        // Only the first separator, matched exactly, parts title from text.
        {"A <Br/> b<br/>c", "A <Br/> b", "c"},
        {"T<br/>\n", "T", "\n"},  // a trailing line break is not a space or tab
        {"<br/>", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translated.toStdString());
        const auto split = TarvekService::splitTranslation(c.translated);
        EXPECT_EQ(split.title, c.title);
        EXPECT_EQ(split.text, c.text);
    }
}

TEST(TarvekNoticesAnswers, NoticesKeepWellFormedRecordsAndHandBackTheOthers) {
    // The second record lacks a severity, the third a type, and the fourth is no object, which
    // makes the three malformed ones. The last has no message but severity 0, and a zero must
    // count as present.
    const auto answer = json(R"({"success": true, "user_notifications": [
        {"error_type": "login", "severity": 2, "message": "Check your password", "account_uuid": "u-1",
         "date_timestamp": 1400000000.5, "tarvek_id": 77},
        {"error_type": "login", "message": "no severity"},
        {"severity": 1, "message": "no type"},
        "junk",
        {"error_type": "info", "severity": 0}
    ]})");
    QList<QJsonValue> malformed;
    const auto notices = TarvekService::noticesIn(answer, &malformed);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].errorType, "login");
    EXPECT_EQ(notices[0].severity, 2);
    EXPECT_EQ(notices[0].message, "Check your password");
    EXPECT_EQ(notices[0].accountUuid, "u-1");
    EXPECT_EQ(notices[0].dateTimestamp, 1400000000.5);
    EXPECT_EQ(notices[0].tarvekId, 77);
    EXPECT_EQ(notices[1].errorType, "info");
    // Fields a record leaves out stay empty optionals, so a reader can tell a missing id or date
    // from a zero.
    EXPECT_FALSE(notices[1].accountUuid);
    EXPECT_FALSE(notices[1].dateTimestamp);
    EXPECT_FALSE(notices[1].tarvekId);
    EXPECT_EQ(malformed.size(), 3);
    // An answer that is no object gives an empty list, and the list for malformed records may be
    // left out.
    EXPECT_TRUE(TarvekService::noticesIn(QJsonValue()).isEmpty());
}

// The line breaks of a translation are found in one pass, however long the runs
// of white space around them.
TEST(TarvekTranslationText, LongRunsOfSpaceAreSplitInOnePass) {
    const QString spaces(100000, QLatin1Char(' '));
    QElapsedTimer timer;
    timer.start();
    // The bare "<br" is no line break, so it stays along with the spaces before it. The runs on
    // both sides of the real "<br/>" vanish into one newline.
    const auto split = TarvekService::splitTranslation("T<br/>a" + spaces + "<br" + spaces + "<br/>" + spaces + "b");
    // A search that started over at each space of a run would take about 100000 * 100000 / 2, or
    // five billion, steps and miss this limit by far; one pass needs a few hundred thousand.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(split.title, "T");
    EXPECT_EQ(split.text, "a" + spaces + "<br\nb");
}

// A number the notice cannot hold is as unreadable as one that is missing.
TEST(TarvekNoticesAnswers, NumbersOutsideTheirRangeMakeANoticeMalformed) {
    // Records a to d each have one bad number: a severity and an id that are too large, an id with
    // a fraction, and a date out of range. One bad optional field is enough to reject the whole
    // record.
    const auto answer = json(R"({"user_notifications": [
        {"error_type": "a", "severity": 1e30},
        {"error_type": "b", "severity": 1, "tarvek_id": 1e30},
        {"error_type": "c", "severity": 1, "tarvek_id": 2.5},
        {"error_type": "d", "severity": 1, "date_timestamp": -1e30},
        {"error_type": "e", "severity": 3, "tarvek_id": 9007199254740993, "date_timestamp": 1400000000}
    ]})");
    QList<QJsonValue> malformed;
    const auto notices = TarvekService::noticesIn(answer, &malformed);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].errorType, "e");
    EXPECT_EQ(notices[0].severity, 3);
    // This is 2^53 + 1, which a double cannot hold; read through one it would come out as
    // 9007199254740992. The id must therefore be taken as an integer all the way.
    EXPECT_EQ(notices[0].tarvekId, 9007199254740993);
    EXPECT_EQ(notices[0].dateTimestamp, 1400000000);
    EXPECT_EQ(malformed.size(), 4);
}

TEST(TarvekNoticesAnswers, NewsAndRatesAreReadFromTheirLists) {
    const auto news = TarvekService::newsIn(json(R"({"news": [
        {"display_date": "2013-05-01T12:34:56Z", "title": "New", "content": "Text", "link": "https://example.com"}]})"));
    ASSERT_EQ(news.size(), 1);
    EXPECT_EQ(news[0].toMap().value("title"), "New");
    // A list that is null reads as no news.
    EXPECT_TRUE(TarvekService::newsIn(json(R"({"news": null})")).isEmpty());

    QList<QJsonValue> malformed;
    // Only the bare 7 is handed back as malformed. The record dated "yesterday" is kept with an
    // invalid date, so users of a rate must check the date before they rely on it.
    const auto rates = TarvekService::ratesIn(json(R"({"rates": [
        {"rate_to_usd": "0.0123456789012345678", "date": "2014-02-03T00:00:00+09:00", "currency_code": "JPY"},
        {"rate_to_usd": "1.3", "date": "2014-02-03T00:00:00Z", "currency_code": "EUR"},
        7,
        {"rate_to_usd": "1", "date": "yesterday", "currency_code": "XXX"}]})"),
                                              &malformed);
    ASSERT_EQ(rates.size(), 3);
    EXPECT_EQ(malformed, QList<QJsonValue>{QJsonValue(7)});
    EXPECT_EQ(rates[0].currencyCode, "JPY");
    EXPECT_EQ(rates[0].rateToUsd, "0.0123456789012345678");  // kept as text, no rounding
    // The offset has to be honoured: the yen record is 32400 s, nine hours, before the euro one
    // although both name the same local midnight.
    EXPECT_EQ(rates[0].date.toSecsSinceEpoch(), 1391353200);  // midnight in Tokyo
    EXPECT_EQ(rates[1].date.toSecsSinceEpoch(), 1391385600);
    EXPECT_FALSE(rates[2].date.isValid());
}
