// Connect accounts: values on insert, unique names among the accounts of the active
// service account, the forward-only last sale date, vendors, background requests,
// the service's account list, the finders, the folder name and the picture.
#include "common/model/report_metadata.h"
#include "common/model/tvk_background_request.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_report_download_request.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_vendor.h"

#include "support/groups_fixture.h"
#include "support/store_file_sql.h"
#include "support/test_helpers.h"

#include <QBuffer>

#include <functional>

using groups_fixture::LogCapture;
using groups_fixture::on;
using platform::Date;
using testing_support::utc;

namespace {

using AccountPtr = std::shared_ptr<TVKConnectAccount>;

// The two make helpers insert into context without saving and are called within an on() block.
// uniqueNamesOf() enters such a block itself, so tests call it from outside one.
class ConnectAccounts : public groups_fixture::ModelStore {
protected:
    // The active flag decides whether the accounts of this service take part in the list of unique
    // names.
    std::shared_ptr<TVKTarvekAccount> makeService(bool active) {
        auto service = tvk_insertIntoContext<TVKTarvekAccount>(context);
        service->setActive(active);
        return service;
    }
    AccountPtr makeAccount(const QString& name, const std::shared_ptr<TVKTarvekAccount>& service) {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        account->setName(name);
        account->setTarvekAccount(service);
        return account;
    }
    // The unique names of accounts named as given (a null text for an absent name).
    QStringList uniqueNamesOf(const QStringList& names) {
        // The service and the accounts stay unsaved in the context, so a caller that asks again
        // must roll back first.
        return on(context, [&] {
            auto service = makeService(true);
            for (const QString& name : names) makeAccount(name, service);
            QStringList out = TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(context).values();
            // The values come keyed by object id, which says nothing about the order of names.
            // Sorting goes by character code, so "Shop" comes before "shop" and the empty name
            // before "-2".
            out.sort();
            return out;
        });
    }
};

}  // namespace

// Two new accounts share the default name but not the uuid. As the uuid is both the user name in
// the password store and the folder component, equal ones would make two accounts share their
// password entry and folder.
TEST_F(ConnectAccounts, NewAccountsStartNamedWithAUuidOfTheirOwn) {
    on(context, [&] {
        auto a = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto b = tvk_insertIntoContext<TVKConnectAccount>(context);
        EXPECT_EQ(a->name(), QStringLiteral("Connect Account"));
        EXPECT_TRUE(TVKConnectAccount::isValidUUID(a->uuid())) << a->uuid().toStdString();
        EXPECT_NE(a->uuid(), b->uuid());
        EXPECT_EQ(a->passwordStoreUsername(), a->uuid());
        EXPECT_EQ(a->fileSystemPathComponent(), a->uuid());
        EXPECT_TRUE(a->lastIAdDownloadDate().isNull());
    });
}

// The cases compare the names as a sorted list, so they don't say which of several equally named
// accounts gets the number.
struct UniqueNamesCase {
    const char* what;
    QStringList names;
    QStringList expected;  // sorted
};

TEST_F(ConnectAccounts, UniqueNamesNumberRepeatsAndNeverCollide) {
    // A null text, as against the "" used elsewhere. Two absent names still need to differ, so one
    // stays empty and the other becomes "-2".
    const QString none;
    const std::vector<UniqueNamesCase> cases = {
        {"distinct names stay", {"Shop", "Other"}, {"Other", "Shop"}},
        {"three of a name are numbered from 2", {"Shop", "Shop", "Shop", "Other"}, {"Other", "Shop", "Shop-2", "Shop-3"}},
        {"names differing in case are distinct", {"Shop", "shop"}, {"Shop", "shop"}},
        {"a number another account is named is skipped", {"Shop", "Shop", "Shop-2"}, {"Shop", "Shop-2", "Shop-3"}},
        {"a numbered name repeated gets its own number", {"Shop-2", "Shop-2", "Shop"}, {"Shop", "Shop-2", "Shop-2-2"}},
        {"absent names count as empty", {none, none}, {"", "-2"}},
        {"no accounts", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList unique = uniqueNamesOf(c.names);
        EXPECT_EQ(unique, c.expected);
        // Checks uniqueness apart from the expected list, so a case written with a repeated name
        // by mistake would fail as well.
        EXPECT_EQ(QSet<QString>(unique.begin(), unique.end()).size(), unique.size());
        // Drops the unsaved service and accounts of this case. Without it the next case would
        // count these names too, and a second active service would stand beside the first.
        on(context, [&] { context->rollback(); });
    }
}

TEST_F(ConnectAccounts, UniqueNamesCoverOnlyTheActiveServiceAccount) {
    on(context, [&] {
        // Without an active service account there is no list.
        auto inactive = makeService(false);
        // Has the same name as the account made further down. If the inactive service counted, one
        // of the two would get a number.
        auto elsewhere = makeAccount(QStringLiteral("Shop"), inactive);
        EXPECT_TRUE(TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(context).isEmpty());

        auto service = makeService(true);
        auto mine = makeAccount(QStringLiteral("Shop"), service);
        const auto names = TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(context);
        EXPECT_EQ(names.size(), 1);
        // The list is keyed by object id. The name stays plain "Shop", since the other "Shop"
        // belongs to the inactive service.
        EXPECT_EQ(names.value(mine->objectId()), QStringLiteral("Shop"));
        // An account outside the list is known by its own name.
        EXPECT_EQ(elsewhere->uniqueAccountName(), QStringLiteral("Shop"));
    });
}

// The list is worked out anew on each call, while an account keeps the unique name it was first
// asked for. The test tells the two apart by renaming one of two accounts called "Shop".
TEST_F(ConnectAccounts, CachedUniqueNameSurvivesRenamesUntilReplaced) {
    on(context, [&] {
        auto service = makeService(true);
        auto a = makeAccount(QStringLiteral("Shop"), service);
        auto b = makeAccount(QStringLiteral("Shop"), service);
        // Both names must be asked for before the rename, since asking is what fixes them.
        const QString nameA = a->uniqueAccountName();
        const QString nameB = b->uniqueAccountName();
        // Compared as a set because either account may be the one that gets "Shop-2".
        EXPECT_EQ(QSet<QString>({nameA, nameB}), QSet<QString>({"Shop", "Shop-2"}));

        // Renaming the other account changes the list, not a name already handed out.
        b->setName(QStringLiteral("Other"));
        // If a was given "Shop-2", it keeps that name here, although the fresh list checked next
        // has "Shop" for it now that no other account is called so.
        EXPECT_EQ(a->uniqueAccountName(), nameA);
        EXPECT_EQ(TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(context).value(a->objectId()), QStringLiteral("Shop"));
        EXPECT_EQ(b->uniqueAccountName(), nameB);
        // The setter replaces the kept name, which the rename by itself did not.
        b->setUniqueAccountName(QStringLiteral("Other"));
        EXPECT_EQ(b->uniqueAccountName(), QStringLiteral("Other"));
    });
}

// The unique name keeps the text as typed; the folder name alone is changed. In "../Shop/Reports"
// both dots and both slashes turn into underscores, which gives three before "Shop" and one before
// "Reports", so the result can't lead out of its parent folder.
TEST_F(ConnectAccounts, UniqueFolderNameIsOneSafeComponent) {
    on(context, [&] {
        auto service = makeService(true);
        auto a = makeAccount(QStringLiteral("../Shop/Reports"), service);
        EXPECT_EQ(a->uniqueAccountName(), QStringLiteral("../Shop/Reports"));
        EXPECT_EQ(a->uniqueAccountFolderName(), QStringLiteral("___Shop_Reports"));
    });
}

// The uuid is used as a folder name only if the whole text is a UUID, in either case and with its
// case kept. The text ending in a line break is there because a pattern closed with $ would also
// match before a final line break.
TEST_F(ConnectAccounts, FolderNamesAreValidatedAndReducedToOneComponent) {
    struct Case {
        QString uuid;
        QString expected;
    };
    const std::vector<Case> uuids = {
        {"0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B", "0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B"},
        {"0f3a2b4c-1d2e-4f50-8a9b-0c1d2e3f4a5b", "0f3a2b4c-1d2e-4f50-8a9b-0c1d2e3f4a5b"},
        {"../../etc", QString()},
        {"0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B/..", QString()},
        {"0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B\n", QString()},
        {"", QString()},
        {QString(), QString()},
    };
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        for (const auto& c : uuids) {
            SCOPED_TRACE(c.uuid.toStdString());
            // The setter takes any text; the check happens when the path component is read.
            account->setUuid(c.uuid);
            // A new capture for each case, made after the setter, so that the lines seen come from
            // reading the component.
            LogCapture log;
            EXPECT_EQ(account->fileSystemPathComponent(), c.expected);
            // QString treats null and empty as equal, so the comparison above can't tell them
            // apart. A refused uuid must give null.
            EXPECT_EQ(account->fileSystemPathComponent().isNull(), c.expected.isNull());
            if (c.expected.isNull()) {
                EXPECT_FALSE(log.lines().isEmpty());
            }
        }
    });
}

// updateLastSaleDate() takes the given date if none is set or if it is later than the current one.
// One second is enough: 08:00:01 replaces 08:00:00 of the same day, while the day before is
// ignored.
TEST_F(ConnectAccounts, LastSaleDateOnlyMovesForward) {
    const Date d = utc(2024, 3, 10, 8);
    struct Case {
        const char* what;
        Date current, given, expected;
    };
    const std::vector<Case> cases = {
        {"first date is taken", Date(), d, d},
        {"absent date changes nothing", d, Date(), d},
        {"absent on absent stays absent", Date(), Date(), Date()},
        {"earlier date is ignored", d, utc(2024, 3, 9), d},
        {"the same date changes nothing", d, d, d},
        {"a later date moves it", d, utc(2024, 3, 10, 8, 0, 1), utc(2024, 3, 10, 8, 0, 1)},
    };
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The plain setter puts the starting value in place, even a null or an earlier one, so
            // the cases don't depend on each other.
            account->setLastSaleDate(c.current);
            account->updateLastSaleDate(c.given);
            EXPECT_EQ(account->lastSaleDate(), c.expected);
            // Absence is checked by itself, so the result doesn't hang on how Date compares null
            // values.
            EXPECT_EQ(account->lastSaleDate().isNull(), c.expected.isNull());
        }
    });
}

// The cases run in order on one account and build on each other, so vendorsAfter is a running
// count: DEFAULT makes it 1, the number 2 and the padded number 3. A case moved or added in
// between changes the counts after it.
TEST_F(ConnectAccounts, VendorsAreFoundOrCreatedPerAccount) {
    struct Case {
        const char* what;
        QString given;
        QString stored;
        int vendorsAfter;
    };
    const std::vector<Case> cases = {
        {"absent stands for DEFAULT (created)", QString(), "DEFAULT", 1},
        {"empty is DEFAULT (found)", "", "DEFAULT", 1},
        {"blank is DEFAULT", " \t\n", "DEFAULT", 1},
        {"DEFAULT itself", "DEFAULT", "DEFAULT", 1},
        {"a number is created", "85012345", "85012345", 2},
        {"the same number is found", "85012345", "85012345", 2},
        {"a padded number is kept untrimmed", " 85012345", " 85012345", 3},
    };
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        auto other = tvk_insertIntoContext<TVKConnectAccount>(context);
        // Another account already has a vendor with the number used below. The lookup must stay
        // within its own account and create a second vendor rather than return this one.
        auto othersVendor = other->findOrCreateVendorForAppleIdentifier(QStringLiteral("85012345"));
        // Holds the vendor seen for each stored identifier, so that a later case with the same
        // identifier must get the very same object, not an equal copy.
        QHash<QString, std::shared_ptr<TVKVendor>> first;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto vendor = account->findOrCreateVendorForAppleIdentifier(c.given);
            ASSERT_TRUE(vendor);
            EXPECT_EQ(vendor->appleIdentifier(), c.stored);
            EXPECT_EQ(vendor->connectAccount(), account);
            EXPECT_NE(vendor, othersVendor);
            // The vendor list of the account must include a new vendor at once, before a save.
            EXPECT_EQ(account->vendors().size(), c.vendorsAfter);
            if (first.contains(c.stored)) {
                EXPECT_EQ(vendor, first.value(c.stored));
            }
            first.insert(c.stored, vendor);
        }
        EXPECT_TRUE(context->hasChanges());  // not saved
    });
}

// Follows one uuid through creation and update, then tries texts that are no UUID. The uuid
// decides whether an account is found or made, so the changed name in the second call does not
// lead to a new account.
TEST_F(ConnectAccounts, ServiceListCreatesOrUpdatesAccountsByUuid) {
    const QString uuid = QStringLiteral("0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B");
    on(context, [&] {
        auto service = makeService(true);
        // The keys are account ids as text. The call for account 17 must pick request 901 and
        // leave 902, which is listed for 18.
        const QVariantMap requests{{QStringLiteral("17"), 901}, {QStringLiteral("18"), 902}};
        auto account = TVKConnectAccount::createOrUpdateAccountWithTarvekId(17, QStringLiteral("Shop"), uuid,
                                                                            QStringLiteral("me@shop"), requests, context);
        ASSERT_TRUE(account);
        EXPECT_EQ(account->uuid(), uuid);  // the generated one is replaced
        EXPECT_EQ(account->tarvekId(), 17);
        EXPECT_EQ(account->name(), QStringLiteral("Shop"));
        EXPECT_EQ(account->userName(), QStringLiteral("me@shop"));
        // The service is not passed in: the account is attached to the active one made above.
        EXPECT_EQ(account->tarvekAccount(), service);
        ASSERT_EQ(account->backgroundRequests().size(), 1);
        EXPECT_EQ(account->backgroundRequests().first()->tarvekId(), 901);
        EXPECT_FALSE(context->hasChanges());  // saved

        // The same uuid again updates that account; no request listed, none added.
        auto again = TVKConnectAccount::createOrUpdateAccountWithTarvekId(17, QStringLiteral("Shop Renamed"), uuid,
                                                                          QStringLiteral("me@shop"), {}, context);
        EXPECT_EQ(again, account);
        EXPECT_EQ(account->name(), QStringLiteral("Shop Renamed"));
        // An empty map adds no request and also leaves the one from the first call in place.
        EXPECT_EQ(account->backgroundRequests().size(), 1);
        EXPECT_EQ(tvk_countInContext(TVKConnectAccount::tvk_entityName(), context), 1u);

        // A uuid that is no UUID would key the keychain and name a folder: refused.
        LogCapture log;
        // Null, empty and path-like texts are refused, with one log line each, which makes the
        // three lines counted below. The map has an entry for account 18, so a missing request
        // can't be the reason for the refusal.
        for (const QString& bad : {QString(), QStringLiteral(""), QStringLiteral("../x")})
            EXPECT_FALSE(TVKConnectAccount::createOrUpdateAccountWithTarvekId(18, QStringLiteral("Bad"), bad, QString(), requests,
                                                                              context));
        EXPECT_EQ(tvk_countInContext(TVKConnectAccount::tvk_entityName(), context), 1u);
        EXPECT_EQ(log.lines().size(), 3);
    });
}

// The accounts of a sign-in answer, written straight to the root: one the store
// refuses is no account, the caller gets none and the refusal is logged.
TEST_F(ConnectAccounts, AnAnswersAccountTheStoreRefusesIsLoggedAndAnswersNone) {
    // Each case pairs an SQLite trigger, which makes an insert into one table fail, with the call
    // that tries such an insert. The text given to RAISE is the one looked for in the log.
    const struct {
        const char* trigger;
        std::function<bool()> made;
    } cases[] = {
        {"CREATE TRIGGER refuse BEFORE INSERT ON TVKTarvekAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
         [&] { return TVKTarvekAccount::sharedAccountForContext(root, "4711,abc,9", "dig-1") != nullptr; }},
        {"CREATE TRIGGER refuse BEFORE INSERT ON TVKConnectAccount BEGIN SELECT RAISE(ABORT, 'disk is full'); END;",
         [&] {
             return TVKConnectAccount::createOrUpdateAccountWithTarvekId(17, QStringLiteral("Shop"),
                                                                         QStringLiteral("0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B"),
                                                                         QStringLiteral("me@shop"), {}, root) != nullptr;
         }},
    };
    // Has to be the file behind root, since the triggers are put there with plain SQL, past the
    // context.
    const QString storeFile = dir.filePath(QStringLiteral("Tarvek.storedata"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        test_support::runOnStoreFile(storeFile, c.trigger);
        on(root, [&] {
            LogCapture log;
            EXPECT_FALSE(c.made());
            // Exactly one line: a save that fails must not be reported a second time by the
            // caller.
            EXPECT_EQ(log.count("Save operation failed."), 1);
            EXPECT_TRUE(log.contains("disk is full"));
            // Drops the refused account from the context; otherwise it would still be pending when
            // the next case saves.
            root->rollback();
        });
        // Both triggers are called "refuse", so the second can't be created until the first is
        // gone.
        test_support::runOnStoreFile(storeFile, "DROP TRIGGER refuse;");
    }
}

TEST_F(ConnectAccounts, ScheduledRequestsBelongToTheAccountAndAreNotSaved) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        // The account is saved first, so that the request is the new part.
        tvk_save(context);
        auto request = account->scheduleBackgroundRequestWithId(4242);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->tarvekId(), 4242);
        EXPECT_EQ(request->connectAccount(), account);
        // A request still marked as inserted has not been saved; scheduling leaves the save to the
        // caller.
        EXPECT_TRUE(request->isInserted());
    });
}

// Names and user names match as a whole without regard to case, the uuid with its exact case. The
// second account has null in all three fields, so a search for an absent value that compared null
// with null would find it.
TEST_F(ConnectAccounts, FindersMatchAsTheyShouldAndNeverOnAbsentValues) {
    const QString uuid = QStringLiteral("0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B");
    AccountPtr shop, unnamed;
    on(context, [&] {
        shop = tvk_insertIntoContext<TVKConnectAccount>(context);
        shop->setName(QStringLiteral("Shop"));
        shop->setUserName(QStringLiteral("Me@Shop.example"));
        shop->setUuid(uuid);
        unnamed = tvk_insertIntoContext<TVKConnectAccount>(context);
        // Null has to be set on purpose, because a new account starts with a default name and a
        // uuid of its own.
        unnamed->setName(QString());
        unnamed->setUserName(QString());
        unnamed->setUuid(QString());
    });
    // Called outside the block above, once both accounts are complete, so the finders work on
    // saved accounts.
    saveAll();
    using Finder = AccountPtr (*)(const QString&, const ManagedObjectContextPtr&);
    struct Case {
        const char* what;
        // The three finders share one signature, so a plain function pointer lets a single table
        // cover them.
        Finder finder;
        QString given;
        bool findsShop;
    };
    const std::vector<Case> cases = {
        {"name, other case", &TVKConnectAccount::findByName, "shop", true},
        {"name, exact", &TVKConnectAccount::findByName, "Shop", true},
        {"name, prefix only", &TVKConnectAccount::findByName, "Sho", false},
        {"name, absent", &TVKConnectAccount::findByName, QString(), false},
        {"name, empty", &TVKConnectAccount::findByName, "", false},
        {"user name, other case", &TVKConnectAccount::findByUserName, "me@shop.EXAMPLE", true},
        {"user name, absent", &TVKConnectAccount::findByUserName, QString(), false},
        {"uuid, exact", &TVKConnectAccount::findByUUID, uuid, true},
        {"uuid, other case", &TVKConnectAccount::findByUUID, uuid.toLower(), false},
        {"uuid, absent", &TVKConnectAccount::findByUUID, QString(), false},
    };
    on(context, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const auto found = c.finder(c.given, context);
            // When false, the result is not shop, and the next check rules out the unnamed
            // account. As the store holds just these two, nothing was found.
            EXPECT_EQ(found == shop, c.findsShop);
            EXPECT_NE(found, unnamed);  // an absent value is never "found"
        }
        // Without a context the finder answers none, even for a name that exists.
        EXPECT_FALSE(TVKConnectAccount::findByName(QStringLiteral("Shop"), nullptr));
    });
}

TEST_F(ConnectAccounts, PictureComesFromTheBytesOrIsTheDefault) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        // Later comparisons with this image go by content, as QImage defines equality, so they
        // hold for a copy too.
        const QImage fallback = TVKConnectAccount::defaultIcon();
        EXPECT_FALSE(fallback.isNull());  // the bundle's drawing
        EXPECT_EQ(account->icon(), fallback);  // no bytes

        // The sizes 3x2 and 5x4 differ so that a picture kept from the earlier bytes would show in
        // the check after the next change.
        account->setIconData(testing_support::pngBytes(3, 2));
        EXPECT_EQ(account->icon().size(), QSize(3, 2));
        // A change through the generic setter drops the cached picture too.
        account->setValueForKey(QStringLiteral("iconData"), testing_support::pngBytes(5, 4));
        EXPECT_EQ(account->icon().size(), QSize(5, 4));

        account->setIconData(QByteArray());
        EXPECT_EQ(account->icon(), fallback);
        // Bytes that can't be read as a picture count as none, so the caller gets the default
        // rather than a null image.
        account->setIconData(QByteArray("not an image"));
        EXPECT_EQ(account->icon(), fallback);
    });
}

TEST_F(ConnectAccounts, IconObserversHearOfNewBytes) {
    on(context, [&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        int heard = 0;
        // The observer watches icon while the test sets iconData. The change must be passed on to
        // the key that depends on it, once per change.
        auto observation = account->observeKey(QStringLiteral("icon"), [&](const QString&) { ++heard; });
        account->setIconData(testing_support::pngBytes(1, 1));
        EXPECT_EQ(heard, 1);
    });
}

// Copies metadata into a download request and reads it back. The update time comes back in whole
// seconds, rounded rather than cut off: 1709251200.6 becomes 1709251201. The output path is not
// carried over.
TEST_F(ConnectAccounts, FailedDownloadsRoundTripTheReportMetadata) {
    struct Case {
        const char* what;
        TVKReportMetadata metadata;
        // Empty when no time is to come back, which holds both for metadata without one and for
        // one that is not a number.
        std::optional<double> timestampBack;
    };
    TVKReportMetadata full;
    full.setConnectAccountUUID(QStringLiteral("0F3A2B4C-1D2E-4F50-8A9B-0C1D2E3F4A5B"));
    full.setVendorAppleId(QStringLiteral("85012345"));
    full.setTarvekId(77);
    full.setFileName(QStringLiteral("S_D_85012345_20240301.txt"));
    full.setReportType(QStringLiteral("Daily"));
    full.setUpdatedAtTimestamp(1709251200.0);
    // Set so that the null check at the end proves something: without a path here it would pass
    // even if the request kept it.
    full.setOutputPath(QStringLiteral("/tmp/not-kept"));
    TVKReportMetadata fractional;
    fractional.setUpdatedAtTimestamp(1709251200.6);
    TVKReportMetadata notANumber;
    // NaN is unequal even to itself, so it could not be checked by comparison if it came back; the
    // request must turn it into no value.
    notANumber.setUpdatedAtTimestamp(std::nan(""));
    const std::vector<Case> cases = {
        {"every field", full, 1709251200.0},
        {"nothing", TVKReportMetadata(), std::nullopt},
        {"whole seconds", fractional, 1709251201.0},
        {"no number", notANumber, std::nullopt},
    };
    on(context, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // A new request for each case, so no field from the metadata before can remain.
            auto request = tvk_insertIntoContext<TVKReportDownloadRequest>(context);
            request->populateFromReportMetadata(c.metadata);
            const auto back = request->reportMetadata();
            // The keys come from the metadata class, so one added there is compared here without a
            // change to the test.
            for (const QString& key : TVKReportMetadata::uniqueIdentifierKey())
                EXPECT_EQ(back->valueForKey(key), c.metadata.valueForKey(key)) << key.toStdString();
            EXPECT_EQ(back->updatedAtTimestamp(), c.timestampBack);
            EXPECT_TRUE(back->outputPath().isNull());
        }
    });
}
