/*
 * Checks a password store held in memory and the process-wide slot through which a keychain is
 * shared. Entries are found by service and account together; reads answer with an optional, writes
 * with a bool, and an Error the caller may pass tells why a call failed. Two switches make writes
 * or reads fail on demand, so the error paths run without a real keyring. The last test replaces
 * the shared keychain, which is state that outlives it, while the others each use a store of their
 * own.
 */
#include "platform/keychain/memory_keychain.h"
#include "platform/keychain/secret_service_keychain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::Error;
using platform::Keychain;
using platform::MemoryKeychain;

namespace {

const QString kReports = QStringLiteral("TarvekReportDownloader");
const QString kService = QStringLiteral("TarvekWebServices");
const QString kUuid = QStringLiteral("5C1F3E5A-0B7D-4C2E-9A51-3D4E6F708192");
const QString kEmail = QStringLiteral("seller@example.com");

}  // namespace

TEST(MemoryKeychain, StoresReplacesAndDeletesPerServiceAndAccount) {
    MemoryKeychain keychain;
    // Filled beforehand, so the read below proves that a call without a failure clears an old
    // error and doesn't just leave it alone.
    Error error = Error::make("stale", 1, "left from before");

    EXPECT_EQ(keychain.readPassword(kService, kEmail, &error), std::nullopt);
    EXPECT_TRUE(error.isNull()) << "a missing item is no error";

    ASSERT_TRUE(keychain.storePassword(kService, kEmail, "first", &error));
    ASSERT_TRUE(keychain.storePassword(kService, kEmail, "second", &error));
    ASSERT_TRUE(keychain.storePassword(kReports, kEmail, "other service"));
    ASSERT_TRUE(keychain.storePassword(kService, "other@example.com", "other account"));
    EXPECT_EQ(keychain.readPassword(kService, kEmail), "second");
    EXPECT_EQ(keychain.readPassword(kReports, kEmail), "other service");
    // Three after four stores: the second password under the same service and account replaced the
    // first.
    EXPECT_EQ(keychain.count(), 3);

    ASSERT_TRUE(keychain.deletePassword(kService, kEmail, &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(keychain.readPassword(kService, kEmail), std::nullopt);
    EXPECT_EQ(keychain.readPassword(kReports, kEmail), "other service");
    EXPECT_TRUE(keychain.deletePassword(kService, kEmail)) << "deleting a missing item succeeds";
}

TEST(MemoryKeychain, EmptyAndNullPasswordsReadBackAsEmptyNotMissing) {
    MemoryKeychain keychain;
    // QString() is null and the literal is merely empty. Both must read back as empty but not
    // null, so an entry with an empty password stays distinct from no entry.
    for (const QString& password : {QString(), QStringLiteral("")}) {
        ASSERT_TRUE(keychain.storePassword(kService, kEmail, password));
        const auto read = keychain.readPassword(kService, kEmail);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->isEmpty());
        EXPECT_FALSE(read->isNull());
    }
}

TEST(MemoryKeychain, RefusedWritesFailWithAnErrorAndChangeNothing) {
    MemoryKeychain keychain;
    ASSERT_TRUE(keychain.storePassword(kReports, kUuid, "kept"));
    keychain.setRefusesWrites(true);

    Error error;
    EXPECT_FALSE(keychain.storePassword(kReports, kUuid, "secret-new", &error));
    EXPECT_EQ(error.domain(), Keychain::kErrorDomain);
    EXPECT_EQ(error.code(), Keychain::kRefused);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    // The refused password must not show up in the error's text; the service name in userInfo
    // tells which item was meant.
    EXPECT_FALSE(error.debugString().contains("secret-new"));
    EXPECT_EQ(error.userInfo().value(Keychain::kServiceKey).toString(), kReports);

    // Cleared first, or the error of the earlier refusal would satisfy the next check by itself.
    error = Error();
    EXPECT_FALSE(keychain.storePassword(kService, kEmail, "never", &error));
    EXPECT_FALSE(error.isNull());
    error = Error();
    EXPECT_FALSE(keychain.deletePassword(kReports, kUuid, &error));
    EXPECT_EQ(error.code(), Keychain::kRefused);

    // Reads still work while writes are refused, and show that neither store nor the delete took
    // effect.
    EXPECT_EQ(keychain.readPassword(kReports, kUuid), "kept");
    EXPECT_EQ(keychain.readPassword(kService, kEmail), std::nullopt);
    EXPECT_EQ(keychain.count(), 1);

    keychain.setRefusesWrites(false);
    EXPECT_TRUE(keychain.storePassword(kReports, kUuid, "changed"));
    EXPECT_EQ(keychain.readPassword(kReports, kUuid), "changed");
}

TEST(MemoryKeychain, FailedReadsAnswerNoneWithAnError) {
    MemoryKeychain keychain;
    ASSERT_TRUE(keychain.storePassword(kService, kEmail, "hidden"));
    keychain.setFailsReads(true);
    Error error;
    EXPECT_EQ(keychain.readPassword(kService, kEmail, &error), std::nullopt);
    // The missing value alone looks like an item that isn't there; the error is what tells a
    // failed read apart.
    EXPECT_EQ(error.code(), Keychain::kAccessDenied);
    EXPECT_NO_FATAL_FAILURE(keychain.readPassword(kService, kEmail, nullptr));
    keychain.setFailsReads(false);
    EXPECT_EQ(keychain.readPassword(kService, kEmail), "hidden");
}

TEST(MemoryKeychain, ConcurrentUseFromManyThreads) {
    MemoryKeychain keychain;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The thread number gives each thread accounts of its own, so it must read back
                // exactly what it just wrote although the store is shared. With i % 20, the 200
                // rounds write 20 accounts ten times each, which leaves 8 * 20 = 160 entries.
                const QString account = QStringLiteral("account-%1-%2").arg(t).arg(i % 20);
                const QString password = QString::number(i);
                if (!keychain.storePassword(kReports, account, password)) ++failures;
                if (keychain.readPassword(kReports, account) != password) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(keychain.count(), 8 * 20);
}

TEST(SharedKeychain, TestsCanReplaceItAndHoldersKeepTheirs) {
    auto memory = std::make_shared<MemoryKeychain>();
    Keychain::setShared(memory);
    // A holder keeps the keychain it fetched: the replacement below changes what later calls to
    // shared() return, not this pointer.
    const auto held = Keychain::shared();
    EXPECT_EQ(held.get(), memory.get());
    ASSERT_TRUE(held->storePassword(kService, kEmail, "shared"));

    Keychain::setShared(std::make_shared<MemoryKeychain>());
    EXPECT_NE(Keychain::shared().get(), memory.get());
    EXPECT_EQ(held->readPassword(kService, kEmail), "shared");

    // Back to the default; building it talks to nothing yet.
    Keychain::setShared(nullptr);
    EXPECT_NE(dynamic_cast<platform::SecretServiceKeychain*>(Keychain::shared().get()), nullptr);
    // Later tests in this process would otherwise get the Secret Service keychain from shared().
    Keychain::setShared(std::make_shared<MemoryKeychain>());
}
