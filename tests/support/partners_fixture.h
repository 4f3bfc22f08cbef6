#pragma once
// A store of the application's model in a temporary folder, with a private-queue
// context to work in, and builders for the objects of the partner accounting.

#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"

#include "platform/foundation/calendar.h"
#include "platform/foundation/time_zone.h"
#include "platform/store/sqlite_store.h"

#include <QDateTime>
#include <QMutex>
#include <QTimeZone>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testing_support {

// The instant of a US Pacific wall-clock time.
inline platform::Date pacific(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

inline platform::Decimal dec(const char* text) { return platform::Decimal::fromString(std::string_view(text)); }

inline std::string show(const std::optional<platform::Decimal>& value) {
    return value ? value->toString().toStdString() : std::string("none");
}

// Collects the log lines written while it lives.
class PartnersLogCapture {
public:
    PartnersLogCapture() {
        QMutexLocker locker(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&PartnersLogCapture::handle);
    }
    ~PartnersLogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const {
        QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    bool contains(const QString& part) const {
        for (const QString& line : lines())
            if (line.contains(part)) return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker locker(&s_mutex);
        s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

class PartnersStoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Error error;
        model = tvk_currentManagedObjectModel(&error);
        ASSERT_TRUE(model) << error.debugString().toStdString();
        auto store = platform::store::SqliteStore::open(dir.filePath(QStringLiteral("Tarvek.storedata")), model, {}, &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        context = tvk_backgroundThreadChildContext(root);
    }
    void TearDown() override {
        context.reset();
        root.reset();
    }

    // Runs the block on the work context's queue and waits for it.
    template <class F>
    void on(F&& f) {
        context->performAndWait([&] { f(); });
    }
    // Saves the work context and its parent (on the parent's queue, waited for).
    void saveAll() {
        on([&] {
            platform::Error error;
            EXPECT_TRUE(tvk_save(context, &error)) << error.debugString().toStdString();
        });
        root->performAndWait([&] {
            platform::Error error;
            EXPECT_TRUE(tvk_save(root, &error)) << error.debugString().toStdString();
        });
    }

    template <class T>
    std::shared_ptr<T> insert() {
        auto object = tvk_insertIntoContext<T>(context);
        EXPECT_TRUE(object);
        return object;
    }

    std::shared_ptr<TVKCurrencyExchangeRate> addRate(const QString& code, std::optional<qint64> identifier,
                                                     const platform::Date& date, const char* rate) {
        auto r = insert<TVKCurrencyExchangeRate>();
        r->setCurrencyCode(code);
        r->setCurrencyIdentifier(identifier);
        r->setDate(date);
        r->setRateToUSD(dec(rate));
        return r;
    }

    QTemporaryDir dir;
    std::shared_ptr<const platform::store::ManagedObjectModel> model;
    ManagedObjectContextPtr root;
    ManagedObjectContextPtr context;
};

}  // namespace testing_support
