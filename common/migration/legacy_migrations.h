#pragma once
// The migrations of the previous version's database, in list order. Most are a
// few statements; the bundle scripts live in resources/previous_version/, one
// complete statement per line.

#include "common/framework/database/kx_migratable_database.h"

#include <functional>

class AppStoreDatabase;

// A named migration whose work is a function of the database.
class LegacyMigration : public KXMigration {
public:
    using Body = std::function<void(AppStoreDatabase& db)>;
    LegacyMigration(const char* name, Body body) : m_name(QString::fromLatin1(name)), m_body(std::move(body)) {}
    void runMigration() override;
    QString name() const override { return m_name; }

private:
    QString m_name;
    Body m_body;
};

// Asks for a re-import of the stored reports; its presence among the pending
// entries also empties the imported report data first.
class ForceReimportMigration : public KXMigration {
public:
    void runMigration() override;
    QString name() const override { return QStringLiteral("ForceReimportMigration"); }
};

// The settings flags the migrations raise.
inline const QString kForceReimportSetting = QStringLiteral("forceReimport");
inline const QString kForceReportRedownloadSetting = QStringLiteral("forceReportRedownload");
// The user default one old migration sets; nothing reads it.
inline const QString kReimportMonthliesFor205Default = QStringLiteral("ReimportMonthliesFor205");
// The account that takes the rows of a file older than connect accounts.
inline const QString kFirstConnectAccountName = QStringLiteral("My Account");

// All 104 entries, in order.
KXMigrationList legacyMigrationList();

// The list's pieces (legacy_migrations.cpp, legacy_migrations_later.cpp).
void appendEarlyLegacyMigrations(KXMigrationList& list);  // entries 1 to 49
void appendLateLegacyMigrations(KXMigrationList& list);  // entries 50 to 104

// The collection flattening of entry 99 and the iAd day shift of entry 104,
// named for their tests.
void legacyMigrateCollections(AppStoreDatabase& db);
void legacyFixIAdDateTimestamps(AppStoreDatabase& db);
// Midnight US Pacific of the GMT calendar day of the instant (seconds since 1970).
double legacyPacificMidnightOfGmtDay(double unixSeconds);
