/*
 * Drives an Updater against a feed served on the loopback interface and watches what comes out:
 * the error each check finishes with, the updates it reports, and the settings and check date it
 * leaves in the user defaults. A check reads the feed, compares its version with the running one
 * and, if it is newer, reports it through the update-found callback, unless the postpone hook
 * takes the action over. The fixture holds the server, the defaults and the list of reported
 * updates, so these carry over between Updaters made within one test.
 */
#include "platform/net/updater.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/http_request.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <vector>

using platform::Date;
using platform::Error;
using platform::UserDefaults;
using platform::net::Updater;

namespace {

struct Found {
    QString version;
    QString notes;
    QUrl url;
};

class UpdaterTest : public ::testing::Test {
protected:
    // Declared before the defaults, whose file lies inside it: members are built in this order and
    // destroyed in reverse.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults")};
    LoopbackHttpServer server;

    void serveFeed(const QByteArray& body, int status = 200) {
        server.setResponse("/feed.json", {status, body, {{"Content-Type", "application/json"}}});
    }

    // Runs one check to its end; the error it finished with.
    static Error check(Updater& updater) {
        // The callback must come after the call has returned, even for a check refused without a
        // request; the first EXPECT holds every test to that. If nothing comes within 10 s, a
        // made-up error of domain "test" is returned.
        std::optional<Error> result;
        updater.checkForUpdatesInBackground([&](const Error& error) { result = error; });
        EXPECT_FALSE(result.has_value()) << "finished inside the call";
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(Error::make("test", 0, "no answer"));
    }

    std::vector<Found> found;
    // Found updates are appended and never cleared here, so a test that loops over several feeds
    // clears the list itself.
    void listen(Updater& updater) {
        updater.setUpdateFound([this](const QString& v, const QString& n, const QUrl& u) { found.push_back({v, n, u}); });
    }
};

}  // namespace

// Versions compare as numbers, trailing zeros aside; only a newer one is offered.
TEST_F(UpdaterTest, OffersOnlyANewerRelease) {
    struct Case {
        const char* feedVersion;
        bool offered;
    };
    // Against the running 3.0.0, "3.0" is equal because the missing part counts as zero. "10.0" is
    // newer because 10 > 3 as numbers, though as text it would sort before "3".
    const Case cases[] = {{"3.1.0", true}, {"3.0.0", false}, {"3.0", false}, {"2.9.9", false}, {"10.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedVersion);
        serveFeed(QByteArray(R"({"version": ")") + c.feedVersion +
                  R"(", "notes": "Faster graphs", "url": "https://example.com/get", "size": 12})");
        Updater updater(server.url("/feed.json"), defaults, "3.0.0");
        listen(updater);
        found.clear();
        // Finding nothing newer is a success too: the error is null whether or not an update is
        // offered.
        EXPECT_TRUE(check(updater).isNull());
        ASSERT_EQ(found.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(found[0].version, c.feedVersion);
            EXPECT_EQ(found[0].notes, "Faster graphs");
            EXPECT_EQ(found[0].url, QUrl("https://example.com/get"));
        }
    }
}

TEST_F(UpdaterTest, RefusesWhatIsNoFeedAndKeepsTheLastCheckDate) {
    struct Case {
        const char* what;
        QByteArray body;
        int status;
    };
    // Each body but the first two is one step away from a good feed: a field left out, a version
    // without quotes, a suffix, a link of the wrong scheme. The last body is entirely good, so
    // only its status of 500 can make the check fail.
    const std::vector<Case> cases = {
        {"html", "<html>down for maintenance</html>", 200},
        {"array", R"(["3.1.0"])", 200},
        {"no notes", R"({"version": "3.1.0", "url": "https://example.com/get"})", 200},
        {"number version", R"({"version": 3.1, "notes": "", "url": "https://example.com/get"})", 200},
        {"suffixed version", R"({"version": "3.1.0-beta", "notes": "", "url": "https://example.com/get"})", 200},
        {"ftp link", R"({"version": "3.1.0", "notes": "", "url": "ftp://example.com/get"})", 200},
        {"server error", R"({"version": "3.1.0", "notes": "", "url": "https://example.com/get"})", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serveFeed(c.body, c.status);
        Updater updater(server.url("/feed.json"), defaults, "3.0.0");
        listen(updater);
        const Error error = check(updater);
        EXPECT_FALSE(error.isNull());
        // The unreadable-feed code is expected only where the server answered normally; for the
        // 500 it is enough that there is an error.
        if (c.status == 200) {
            EXPECT_EQ(error.code(), platform::net::kUpdateFeedUnreadable);
        }
        EXPECT_TRUE(found.empty());
        EXPECT_TRUE(updater.lastUpdateCheckDate().isNull());  // the next check tries again
    }
}

TEST_F(UpdaterTest, RefusesAFeedAddressThatTravelsInClearTextWithoutARequest) {
    // The first is plain http to a host that is not loopback; the second is loopback, but its
    // scheme is neither http nor https.
    for (const char* address : {"http://updates.example.com/feed.json", "ftp://127.0.0.1/feed.json"}) {
        SCOPED_TRACE(address);
        Updater updater(QUrl(address), defaults, "3.0.0");
        const Error error = check(updater);
        EXPECT_EQ(error.domain(), platform::net::kUpdateErrorDomain);
        EXPECT_EQ(error.code(), platform::net::kUpdateAddressRefused);
    }

    // Nor does a running version that cannot be compared reach the network.
    serveFeed(R"({"version": "3.1.0", "notes": "", "url": "https://example.com/get"})");
    // Feed and address are both acceptable here, so the refusal can only come from "3.0 beta", and
    // the request count of 0 shows that it comes before any fetch.
    Updater unversioned(server.url("/feed.json"), defaults, "3.0 beta");
    EXPECT_EQ(check(unversioned).code(), platform::net::kUpdateVersionUnreadable);
    EXPECT_EQ(server.requestCount("/feed.json"), 0);
}

// The rule the feed's address is held to, shared with the service addresses.
TEST(SecureUrlRuleTest, HttpsAnywhereHttpOnlyToALoopbackHost) {
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example.com/feed.json", true},
        {"http://127.0.0.1:8080/feed", true},
        {"http://127.4.5.6/feed", true},
        {"http://localhost/feed", true},
        {"http://[::1]/feed", true},
        {"http://updates.example.com/feed", false},
        {"ftp://127.0.0.1/feed", false},
        {"https:///feed", false},
        {"not an address", false},
    };
    for (const auto& [address, accepted] : cases) {
        QString problem;
        EXPECT_EQ(platform::net::acceptsSecureUrl(QUrl(address), &problem), accepted) << address;
        // The problem text is filled exactly when the address is refused and stays empty when it
        // is accepted.
        EXPECT_EQ(problem.isEmpty(), accepted) << address;
    }
}

TEST_F(UpdaterTest, SettingsAndTheCheckDateAreStoredInTheUserDefaults) {
    // The feed offers the running version itself, so the checks below succeed without an update to
    // report.
    serveFeed(R"({"version": "3.0.0", "notes": "", "url": "https://example.com/get"})");
    {
        Updater updater(server.url("/feed.json"), defaults, "3.0.0");
        EXPECT_TRUE(updater.automaticallyChecksForUpdates());  // on unless the user turned it off
        EXPECT_TRUE(updater.lastUpdateCheckDate().isNull());
        updater.setAutomaticallyChecksForUpdates(false);

        const Date before = Date::now();
        // A second call while the first runs joins it: one request, two answers.
        std::optional<Error> joined;
        updater.checkForUpdatesInBackground([&](const Error& error) { joined = error; });
        EXPECT_TRUE(check(updater).isNull());
        // check() waits only for its own callback, so this also shows that the earlier caller has
        // been answered by the time the later one has.
        ASSERT_TRUE(joined.has_value());
        EXPECT_TRUE(joined->isNull());
        EXPECT_EQ(server.requestCount("/feed.json"), 1);
        const Date checked = updater.lastUpdateCheckDate();
        ASSERT_FALSE(checked.isNull());
        EXPECT_GE(checked, before);
        EXPECT_LE(checked, Date::now());
        // Writes the values to the file, from which the second UserDefaults below reads them.
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reopened(dir.filePath("defaults"));
    Updater later(server.url("/feed.json"), reopened, "3.0.0");
    EXPECT_FALSE(later.automaticallyChecksForUpdates());
    EXPECT_FALSE(later.lastUpdateCheckDate().isNull());
}

// A found update is "installed" (the user told) only when the postpone hook lets it:
// a held action tells the user whenever it is performed.
TEST_F(UpdaterTest, APostponedInstallTellsTheUserWhenPerformed) {
    serveFeed(R"({"version": "3.2", "notes": "Notes", "url": "https://example.com/get"})");
    Updater updater(server.url("/feed.json"), defaults, "3.0.0");
    listen(updater);

    bool downloadRunning = true;
    std::function<void()> held;
    // Returning true means the hook has taken the action and will perform it later; returning
    // false lets the updater go on at once.
    updater.setShouldPostponeRelaunch([&](std::function<void()> relaunch) {
        if (!downloadRunning) return false;
        held = std::move(relaunch);
        return true;
    });

    EXPECT_TRUE(check(updater).isNull());
    // The check itself ends without an error although the user has not been told yet.
    EXPECT_TRUE(found.empty());
    ASSERT_TRUE(held);
    held();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].version, "3.2");

    // The hook captured this flag by reference, so the same updater now takes the other branch. It
    // reports 3.2 a second time: having told the user once does not silence a later check.
    downloadRunning = false;
    EXPECT_TRUE(check(updater).isNull());
    EXPECT_EQ(found.size(), 2u);  // not held: told at once
}
