// Contexts under load: private children import at once and save through the root
// while a main-queue context counts on the main thread and another child deletes and
// updates what was imported. Every count at the end is exact, in a fresh context
// and in the file reopened. Run under ThreadSanitizer by scripts/test-tsan.
#include "context_test_support.h"

#include "platform/foundation/decimal.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <mutex>

using namespace context_test;
using platform::Decimal;

namespace {

constexpr int kImporters = 4;
constexpr int kProducts = 3000;  // per importer
constexpr int kBatch = 250;
constexpr int kBatches = kProducts / kBatch;
static_assert(kProducts % kBatch == 0);

// What the pruner does to product j of every importer.
bool doomed(int j) { return j % 5 == 0; }
bool retired(int j) { return j % 5 == 1; }
bool summarized(int j) { return j % 3 == 0; }

int countOf(bool (*pick)(int)) {
    int n = 0;
    for (int j = 0; j < kProducts; ++j) n += pick(j) ? 1 : 0;
    return n;
}

QString accountName(int importer) { return QStringLiteral("importer-%1").arg(importer); }
QString productName(int importer, int j) { return QStringLiteral("p-%1-%2").arg(importer).arg(j); }
QString detailText(int importer, int j) { return QStringLiteral("d-%1-%2").arg(importer).arg(j); }
Decimal priceOf(int importer, int j) { return Decimal::fromString(QStringLiteral("%1.%2").arg(j).arg(importer + 10)); }

// Failures seen on the queues, reported on the main thread (gtest's own
// bookkeeping is not built with the sanitizer).
class Problems {
public:
    void add(const QString& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_list.size() < 20) m_list << text;
        ++m_count;
    }
    QStringList list() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list;
    }
    int count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    QStringList m_list;
    int m_count = 0;
};

class Stress : public StoreFixture {
protected:
    // The save the application makes after each batch: into the parent now, the
    // parent's own save queued on the parent's queue. The block holds the parent.
    bool saveWithParent(const std::shared_ptr<ManagedObjectContext>& c) {
        Error error;
        if (!c->save(&error)) {
            problems.add("child save: " + error.localizedDescription());
            return false;
        }
        std::shared_ptr<ManagedObjectContext> parent = c->parent();
        parent->perform([parent, this] {
            Error e;
            if (!parent->save(&e)) problems.add("root save: " + e.localizedDescription());
        });
        return true;
    }

    // One batch of an importer: products with a detail each, a daily summary for
    // every third.
    void importBatch(ManagedObjectContext& c, const ManagedObjectPtr& account, int importer, int batch) {
        for (int j = batch * kBatch; j < (batch + 1) * kBatch; ++j) {
            auto p = c.insertNewObject("Product");
            p->setValueForKey("name", productName(importer, j));
            p->setValueForKey("units", j);
            p->setValueForKey("price", QVariant::fromValue(priceOf(importer, j)));
            p->setValueForKey("account", platform::objectVariant(account));
            auto d = c.insertNewObject("Detail");
            d->setValueForKey("text", detailText(importer, j));
            p->setValueForKey("detail", platform::objectVariant(d));
            if (summarized(j)) {
                auto s = c.insertNewObject("DailySummary");
                s->setValueForKey("units", j);
                s->setValueForKey("product", platform::objectVariant(p));
            }
        }
    }

    // The pruner's turn for one saved batch: it must see the whole batch with its
    // details, then deletes a fifth (details cascade, summaries let go) and retires
    // another fifth.
    void pruneBatch(ManagedObjectContext& c, int importer, int batch) {
        const int low = batch * kBatch;
        auto found = c.fetchObjects(
            request("Product", "account.name == %@ AND units >= %@ AND units < %@", {accountName(importer), low, low + kBatch}));
        if (!found || found->size() != kBatch) {
            problems.add(QStringLiteral("importer %1 batch %2: the pruner saw %3 products")
                             .arg(importer)
                             .arg(batch)
                             .arg(found ? found->size() : -1));
            return;
        }
        for (const ManagedObjectPtr& p : *found) {
            const int j = int(p->valueForKey("units").toLongLong());
            if (p->valueForKeyPath("detail.text").toString() != detailText(importer, j))
                problems.add("wrong detail for " + productName(importer, j));
            Error error;
            if (doomed(j) && !c.deleteObject(p, &error)) problems.add("delete: " + error.localizedDescription());
            if (retired(j)) {
                p->setValueForKey("active", false);
                p->setValueForKey("name", productName(importer, j) + "*");
            }
        }
        saveWithParent(c.shared_from_this());
    }

    // Every count exact, in a context that saw none of the work.
    void verify(const std::shared_ptr<ManagedObjectContext>& c) {
        const int kept = kProducts - countOf(doomed);
        const int summaries = countOf(summarized);
        const int orphaned = countOf([](int j) { return summarized(j) && doomed(j); });
        on(c, [&] {
            auto count = [&](const QString& entity, const QString& format = QString(), const QVariantList& args = {}) {
                Error error;
                auto n = c->count(request(entity, format, args), &error);
                EXPECT_TRUE(n) << error.localizedDescription().toStdString();
                return n.value_or(-1);
            };
            EXPECT_EQ(count("Account"), kImporters);
            EXPECT_EQ(count("Tag"), kImporters);
            EXPECT_EQ(count("Product"), kImporters * kept);
            EXPECT_EQ(count("Product", "active == NO"), kImporters * countOf(retired));
            EXPECT_EQ(count("Detail"), kImporters * kept);
            EXPECT_EQ(count("Detail", "product == nil"), 0);
            EXPECT_EQ(count("Summary"), kImporters * summaries);
            EXPECT_EQ(count("DailySummary", "product == nil"), kImporters * orphaned);

            FetchRequest total = request("Product");
            total.propertiesToFetch = {FetchProperty::aggregate({"units", "sum:", "units", AttributeType::Integer})};
            qint64 expectedUnits = 0;
            for (int j = 0; j < kProducts; ++j) expectedUnits += doomed(j) ? 0 : j;
            auto rows = c->fetchDictionaries(total);
            ASSERT_TRUE(rows && rows->size() == 1);
            EXPECT_EQ(rows->first().value("units").toLongLong(), kImporters * expectedUnits);

            for (int i = 0; i < kImporters; ++i) {
                auto accounts = c->fetchObjects(request("Account", "name == %@", {accountName(i)}));
                ASSERT_TRUE(accounts && accounts->size() == 1);
                const ManagedObjectPtr account = accounts->first();
                EXPECT_EQ(account->objectsForKey("products").size(), kept) << i;
                EXPECT_EQ(namesOf(account->objectsForKey("tags")), QStringList({QStringLiteral("tag-%1").arg(i)}));
                // A sample of each fate, values and relationships whole.
                for (int j : {1, 2, kProducts - 1}) {
                    const QString name = productName(i, j) + (retired(j) ? "*" : "");
                    auto found = c->fetchObjects(request("Product", "name == %@", {name}));
                    ASSERT_TRUE(found && found->size() == 1) << name.toStdString();
                    const ManagedObjectPtr p = found->first();
                    EXPECT_EQ(p->valueForKey("price").value<Decimal>().toString(), priceOf(i, j).toString());
                    EXPECT_EQ(p->valueForKey("active").toBool(), !retired(j));
                    EXPECT_EQ(p->valueForKeyPath("detail.text").toString(), detailText(i, j));
                    EXPECT_EQ(p->valueForKeyPath("account.name").toString(), accountName(i));
                    EXPECT_EQ(p->objectsForKey("dailySummaries").size(), summarized(j) ? 1 : 0);
                }
                EXPECT_EQ(count("Product", "name == %@", {productName(i, 0)}), 0);
            }
        });
    }

    Problems problems;
    std::atomic<bool> stop{false};
};

TEST_F(Stress, ParallelImportsPruningAndMainThreadCountsAddUp) {
    const qint64 violationsBefore = ManagedObjectContext::confinementViolations();
    std::atomic<int> batchesImported{0}, batchesPruned{0};

    auto pruner = child(root);
    std::vector<std::shared_ptr<ManagedObjectContext>> importers;
    for (int i = 0; i < kImporters; ++i) importers.push_back(child(root));

    // Everything is queued up front; the queues run side by side.
    for (int i = 0; i < kImporters; ++i) {
        const auto& c = importers[size_t(i)];
        auto account = std::make_shared<ManagedObjectPtr>();
        c->perform([this, c = c.get(), account, i] {
            if (stop) return;
            *account = c->insertNewObject("Account");
            (*account)->setValueForKey("name", accountName(i));
            auto tag = c->insertNewObject("Tag");
            tag->setValueForKey("name", QStringLiteral("tag-%1").arg(i));
            tag->addObject("accounts", *account);
            saveWithParent(c->shared_from_this());
        });
        for (int b = 0; b < kBatches; ++b) {
            c->perform([this, c = c.get(), account, i, b, pruner, &batchesImported, &batchesPruned] {
                if (stop) return;
                importBatch(*c, *account, i, b);
                if (saveWithParent(c->shared_from_this())) {
                    pruner->perform([this, pruner = pruner.get(), i, b, &batchesPruned] {
                        if (!stop) pruneBatch(*pruner, i, b);
                        ++batchesPruned;
                    });
                } else {
                    ++batchesPruned;  // nothing to prune: the failure is recorded
                }
                ++batchesImported;
            });
        }
    }

    // Meanwhile the main thread runs its event loop and counts, as a window
    // refreshing its numbers would.
    auto ui = ManagedObjectContext::makeChild(root, ConcurrencyType::MainQueue);
    // The window's context takes in every save of the root, as account windows do;
    // the objects it holds must end up as the store has them.
    auto merging = ui->mergeSavesOf(root);
    QList<ManagedObjectPtr> watched;
    const int total = kImporters * kBatches;
    const int limitSeconds = 240;
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    QEventLoop loop;
    QTimer refresh;
    refresh.setInterval(10);
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] {
        Error error;
        auto products = ui->count(request("Product"), &error);
        auto details = ui->count(request("Detail", "text != nil"), &error);
        auto sorted = request("Product", "units >= %@", {kProducts - 20});
        sorted.sortDescriptors = {SortDescriptor{"units", false, false}};
        sorted.fetchLimit = 10;
        auto top = ui->fetchObjects(sorted, &error);
        if (!products || !details || !top) {
            problems.add("main thread: " + error.localizedDescription());
        } else {
            if (*products > kImporters * kProducts || *details > kImporters * kProducts)
                problems.add(QStringLiteral("main thread: %1 products, %2 details").arg(*products).arg(*details));
            for (const ManagedObjectPtr& p : *top) {
                if (!p->valueForKey("name").toString().startsWith("p-")) problems.add("main thread: a nameless product");
                if (watched.size() < 200 && !watched.contains(p)) watched << p;
            }
        }
        ++rounds;
        if ((batchesImported == total && batchesPruned == total) || clock.elapsed() > limitSeconds * 1000) loop.quit();
    });
    refresh.start();
    loop.exec();
    refresh.stop();
    const bool finished = batchesImported == total && batchesPruned == total;
    EXPECT_TRUE(finished) << "not done after " << limitSeconds << " s: " << batchesImported << " imported, " << batchesPruned
                          << " pruned of " << total;
    // Whatever is still queued returns at once; each queue is empty (its last block
    // gone with what it held) before its context is let go here.
    stop = true;
    for (const auto& c : importers) on(c, [] {});
    on(pruner, [] {});
    importers.clear();
    pruner.reset();
    ASSERT_TRUE(save(root));  // behind every save queued on the root
    EXPECT_FALSE(on(root, [&] { return root->hasChanges(); }));
    EXPECT_GT(rounds, 0);

    // Once the merges queued on the main thread have run, every watched object holds
    // the store's values, and the deleted ones have left the window's context.
    QTest::qWait(50);
    auto fresh = child(root);
    int merged = 0;
    for (const ManagedObjectPtr& p : std::as_const(watched)) {
        const ObjectId id = p->objectId();
        const auto stored = on(fresh, [&]() -> std::optional<QPair<QString, bool>> {
            Error ignored;
            auto o = fresh->existingObjectWithId(id, &ignored);
            if (!o) return std::nullopt;
            return qMakePair(o->valueForKey("name").toString(), o->valueForKey("active").toBool());
        });
        if (!stored) {
            EXPECT_EQ(p->context(), nullptr) << "a deleted product stayed in the window's context";
            continue;
        }
        EXPECT_EQ(p->valueForKey("name").toString(), stored->first);
        EXPECT_EQ(p->valueForKey("active").toBool(), stored->second);
        ++merged;
    }
    EXPECT_FALSE(watched.isEmpty());
    RecordProperty("watchedStillStored", merged);
    watched.clear();
    merging.reset();
    ui.reset();

    EXPECT_EQ(problems.count(), 0) << problems.list().join('\n').toStdString();
    EXPECT_EQ(ManagedObjectContext::confinementViolations(), violationsBefore);
    if (!finished) return;

    verify(child(root));
    reopen();
    verify(child(root));
    verify(root);
    RecordProperty("mainThreadRounds", rounds);
    RecordProperty("milliseconds", int(clock.elapsed()));
}

}  // namespace
