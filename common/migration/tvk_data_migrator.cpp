/*
 * Copies an old SQLite database into the object store, table by table, on the queue of a single
 * managed object context. Both entry points end in runOnQueue(), which calls run() and, on an
 * exception, takes back what was added and returns the failure as a value. The order of the tables
 * matters: accounts fill the map that products look up, and products fill the maps that the later
 * tables use to find their owner. Rows are saved in batches, and TVKProperty rows saved along with
 * them say whether a copy has started or is complete, so that a copy cut short can be recognised
 * and removed.
 */
#include "common/migration/tvk_data_migrator.h"

#include "common/catalogue/store_front.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/dates/date_text.h"
#include "common/migration/app_store_database.h"
#include "common/migration/previous_database_reader.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/calendar.h"
#include "platform/foundation/date.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/model.h"

#include <QDebug>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

using platform::Date;
using platform::store::AttributeDescription;
using platform::store::AttributeType;
using platform::store::ManagedObjectPtr;

namespace {

// An invalid value gives a null string rather than an empty one. migrateProducts relies on this:
// it tests isNull() before it files a product under an identifier or queues it for a parent.
QString text(const QVariant& v) { return v.isValid() ? v.toString() : QString(); }

// Dates a calendar can show: years 1 to 9999.
constexpr double kEarliestUnixSeconds = -62135596800.0;
// Both ends are inclusive wherever they are used as limits: 1 January of year 1, 00:00:00 UTC, and
// 31 December 9999, 23:59:59 UTC.
constexpr double kLatestUnixSeconds = 253402300799.0;

// Tells which values can be read with toLongLong() directly. Going through a double would lose
// digits above 2^53: 9007199254740993 would come back as 9007199254740992.
bool isWholeNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

// The old value in the attribute's type. A number the type cannot hold (not finite,
// out of range, a date no calendar shows) is no value: an old file may hold anything.
QVariant converted(AttributeType type, const QVariant& v) {
    // A value the old row lacks stays invalid through the conversion, so the attribute is set to
    // no value rather than to zero or an empty text.
    if (!v.isValid()) return {};
    const bool isText = v.typeId() == QMetaType::QString;
    switch (type) {
        case AttributeType::String:
            return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
        case AttributeType::Integer:
            // Surrounding blanks are dropped, so " 42 " gives 42. Text that is not a whole number,
            // such as "abc" or "4.5", gives 0 here, since that is what toLongLong() returns when
            // it cannot parse.
            if (isText) return QVariant(v.toString().trimmed().toLongLong());
            if (isWholeNumber(v)) return QVariant(v.toLongLong());
            // What is left is read as a real number. The reader decides whether it has a whole
            // number to offer; an empty answer falls through to the invalid value below.
            if (const auto whole = PreviousDatabaseReader::wholeNumber(v.toDouble())) return QVariant(*whole);
            return {};
        case AttributeType::Boolean:
            // Text is read as a whole number first, so "1" is true while "0" and words such as
            // "true" are false. For numbers, whatever differs from zero is true, 0.5 included.
            return isText ? QVariant(v.toString().trimmed().toLongLong() != 0) : QVariant(v.toDouble() != 0);
        case AttributeType::Decimal:
            // The shortest text that reads back as the double: 0.1 stays 0.1.
            if (v.typeId() == QMetaType::Double) {
                if (!std::isfinite(v.toDouble())) return {};
                return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
            }
            return v.toString();
        case AttributeType::Double:
            return std::isfinite(v.toDouble()) ? QVariant(v.toDouble()) : QVariant();
        case AttributeType::Date: {
            const double seconds = v.toDouble();
            // The finite test is needed besides the two limits: NaN compares false with both and
            // would otherwise pass.
            if (!std::isfinite(seconds) || seconds < kEarliestUnixSeconds || seconds > kLatestUnixSeconds) return {};
            return QVariant::fromValue(Date::fromUnixSeconds(seconds));
        }
        case AttributeType::Bytes:
            // Text becomes its UTF-8 bytes, the reverse of the String case, which decodes bytes as
            // UTF-8.
            return isText ? QVariant(v.toString().toUtf8()) : QVariant(v.toByteArray());
        // copyValue refuses an undefined type before it converts, so from there this case is not
        // reached.
        case AttributeType::Undefined:
            break;
    }
    return v;
}

// Turns an old store code into the country identifier the new rows use. A missing code, an unknown
// store and a store without a country all give an invalid value; the callers still copy the row,
// just without a country.
QVariant countryOfStoreCode(const QVariant& code) {
    const StoreFront* front = code.isValid() ? StoreFront::storeFrontForStoreCode(code.toString()) : nullptr;
    if (!front || !front->countryIdentifier()) return {};
    return QVariant(*front->countryIdentifier());
}

// 10 April 2013 00:00 in Los Angeles: rankings from then on came from the ranking
// server, not from the previous version.
double rankingCutoffUnixSeconds() {
    // Daylight time is in force in Los Angeles on that date, so midnight there is 07:00 UTC, or
    // 1365577200. That is a multiple of 3600, so the limit falls between two of the hours
    // migrateRankings groups by and cuts none in half.
    return kxf_dateFromString(QStringLiteral("20130410"), QStringLiteral("yyyyMMdd"), tvk_losAngelesTimeZone()).unixSeconds();
}

// Longer paths are cut at the top (see migrateCollections).
constexpr qsizetype kMaxCollectionPathLength = 1000;

// Columns that bear the same name in the old Product table and in TVKProduct, which lets
// migrateProducts copy them in one loop. Each name must be an attribute of TVKProduct, or
// copyValue throws and the whole copy fails. Columns whose name or form differs are copied one by
// one after that loop.
const QStringList& productKeys() {
    static const QStringList keys{"name",
                                  "appleIdentifier",
                                  "iconData",
                                  "starRating",
                                  "forceUpdateAllReviews",
                                  "vendorIdentifier",
                                  "genres",
                                  "displayName",
                                  "hiddenApp",
                                  "downloadRankings",
                                  "downloadReviews",
                                  "graphColor",
                                  "removedFromStore"};
    return keys;
}

}  // namespace

// Keeps the path and sets up the context, nothing more: the old file is opened in run(), once the
// marks show that a copy is needed.
TVKDataMigrator::TVKDataMigrator(const ManagedObjectContextPtr& context, const QString& dbPath)
    : m_context(tvk_backgroundThreadChildContext(context)), m_dbPath(dbPath) {}

TVKDataMigrator::~TVKDataMigrator() = default;

// A copy that was started but not finished counts as not copied, so the caller will run the
// migration again and run() clears the remains.
bool TVKDataMigrator::hasCopied(const ManagedObjectContextPtr& context) {
    return TVKPreviousCopyMarks::state(context) == TVKPreviousCopyMarks::State::Copied;
}

// The block holds a bare this, so the migrator must stay alive until completion has been called.
// completion is called inside the block, on the context's queue, with no value for success or with
// the exception that stopped the copy.
void TVKDataMigrator::migrate(Completion completion) {
    m_context->perform([this, completion = std::move(completion)] { completion(runOnQueue()); });
}

// The blocking form. Capturing the local by reference is sound because performAndWait returns
// after the block has run. No value means success, which includes finding the copy already made.
std::optional<KXException> TVKDataMigrator::migrateAndWait() {
    std::optional<KXException> failure;
    m_context->performAndWait([&] { failure = runOnQueue(); });
    return failure;
}

// The border between code that throws and callers that receive a value. The steps below it report
// failure by throwing, with no cleanup of their own, since both handlers here do the cleanup.
std::optional<KXException> TVKDataMigrator::runOnQueue() {
    try {
        run();
        return std::nullopt;
    } catch (const KXException& exception) {
        qWarning("Exception during migration: %s: %s", qPrintable(exception.operation()), qPrintable(exception.reason()));
        removeWhatWasSaved();
        // If the exception points to a damaged file, the caller gets the text for that case under
        // the migration's own exception name; otherwise the exception is handed on unchanged.
        const QString damaged = AppStoreDatabase::damagedFileReason(exception);
        return damaged.isNull() ? exception : KXException(kMigrationExceptionName, damaged);
    } catch (const std::exception& exception) {
        // Catches failures from the standard library too, such as running out of memory, and gives
        // them the same shape as the migration's own exceptions.
        qWarning("Exception during migration: %s", exception.what());
        removeWhatWasSaved();
        return KXException(kMigrationExceptionName, QString::fromUtf8(exception.what()));
    }
}

// Undoes the copy in two stages: first what is still unsaved in the context, then what earlier
// batches have put in the store. The maps are emptied in between because they hold objects of the
// copy that is being taken back.
void TVKDataMigrator::removeWhatWasSaved() {
    m_database.reset();
    m_context->rollback();
    m_accounts.clear();
    m_products.clear();
    m_productsByAppleIdentifier.clear();
    m_collections.clear();
    m_defaultAccount.reset();
    // With no batch saved, this run has put nothing in the store and the rollback was enough.
    if (m_batchesSaved == 0) return;
    // The batches saved so far leave with their marks; should that fail, the marks
    // stay and the next copy removes them first.
    platform::Error error;
    // A failure here is logged, not thrown: this runs inside the handlers of runOnQueue, and the
    // caller should get the error that stopped the copy, not the one that followed it.
    if (!TVKPreviousCopyMarks::removeUnfinishedCopy(m_context, m_batchRows, &error))
        qWarning("The unfinished copy stays in the store until the next start: %s", qPrintable(error.debugString()));
    m_context->reset();
}

// Returns normally when the copy is in the store and throws otherwise. It must run on the
// context's queue, as both entry points see to.
void TVKDataMigrator::run() {
    // A second run of the upgrade finds the copy made and adds nothing; a copy that
    // was stopped half way goes before it is made again.
    switch (TVKPreviousCopyMarks::state(m_context)) {
        case TVKPreviousCopyMarks::State::Copied:
            return;
        case TVKPreviousCopyMarks::State::Started: {
            platform::Error error;
            // Stopping is the only way on if this fails: copying again on top of the remains would
            // leave rows in the store twice.
            if (!TVKPreviousCopyMarks::removeUnfinishedCopy(m_context, m_batchRows, &error))
                throw KXException(kMigrationExceptionName,
                                  QStringLiteral("The unfinished copy could not be removed: %1").arg(error.debugString()));
            // The rows were removed from the store, so the context must forget whatever it still
            // holds of them before new objects are made.
            m_context->reset();
            break;
        }
        case TVKPreviousCopyMarks::State::None:
            break;
    }
    m_database = std::make_unique<PreviousDatabaseReader>(m_dbPath);
    // Comes before the started mark, so that refusing a damaged file leaves neither rows nor marks
    // behind.
    checkDatabaseIsWhole();
    // Must come before the first row. The mark waits in the context and is saved with the first
    // batch, so copied rows do not reach the store without it.
    markStarted();
    migrateConnectAccounts();
    migrateProducts();
    // Has to stand between the products and the tables written with insertRow: reviews, iAd days
    // and rankings name their product by object id, and that id must be the lasting one, not a
    // temporary one.
    giveKeysToRelatedObjects();
    migrateCollections();
    migrateEvents();
    migrateReviews();
    migrateRatings();
    migrateIAds();
    migrateRankings();
    migrateVendors();
    // The value checks have been gathering counts during the table steps above, so they are logged
    // once the last of those is done.
    m_valueChecks.log();
    m_database->close();
    m_database.reset();
    // The copied mark goes in the same save as the last rows. Saved any earlier, it would make an
    // interrupted copy look complete, and the next run would return at once.
    markCopied();
    saveBatch();
}

// Called at the start of a row, before its objects are made, so that the objects of one old row go
// into the same batch. A batch can therefore run slightly over: with a limit of 100 and 99 rows
// counted, a product adds itself and its totals, and the save comes at 101.
void TVKDataMigrator::maybeSaveBatch() {
    if (m_rowsInBatch >= m_batchRows) saveBatch();
}

// Saves what the context holds and starts a new count. The counters move only after a successful
// save, so m_batchesSaved tells removeWhatWasSaved truthfully whether the store has rows to
// remove.
void TVKDataMigrator::saveBatch() {
    platform::Error error;
    if (!TVKPreviousCopyMarks::saveThrough(m_context, &error))
        throw KXException(kMigrationExceptionName,
                          QStringLiteral("Could not save Connect Account data to the new database %1.").arg(error.debugString()));
    m_rowsInBatch = 0;
    ++m_batchesSaved;
    // The listener is optional and gets the running number of the batch, starting at 1 for the
    // first.
    if (m_onBatchSaved) m_onBatchSaved(m_batchesSaved);
}

// Counts a row towards the batch and, for the first row of each table, records the key at which
// the copy begins. object may be null only if id is permanent already, as insertRow expects of the
// rows it adds; a temporary id needs the object in order to obtain a key.
void TVKDataMigrator::noteRowAdded(const platform::store::EntityDescription* entity, const platform::store::ObjectId& id,
                                   const ManagedObjectPtr& object) {
    ++m_rowsInBatch;
    // Marks are kept per root entity, so entities that share a root share one mark.
    const platform::store::EntityDescription* table = entity->root();
    if (m_tablesMarked.contains(table)) return;
    // Keys are handed out in rising order, so the copy's rows in this table are
    // those from this key on. The mark travels in the batch of the row.
    qint64 key = id.primaryKey();
    if (id.isTemporary()) {
        platform::Error error;
        if (!m_context->obtainPermanentIds({object}, &error))
            throw KXException(kMigrationExceptionName,
                              QStringLiteral("The copy could not take a key in %1: %2").arg(table->name(), error.debugString()));
        key = object->objectId().primaryKey();
    }
    // Made without insert(), which would call this method again for TVKProperty. That table is not
    // in m_tablesMarked, so it would ask for a mark of its own, and so on without end.
    const ManagedObjectPtr mark = tvk_insertIntoContext(QStringLiteral("TVKProperty"), m_context);
    copyValue(mark, QStringLiteral("name"), TVKPreviousCopyMarks::kFirstKeyPrefix + table->name());
    // If the first copied review gets key 501, the mark for its table holds 501, and rows with key
    // 501 or higher belong to the copy.
    copyValue(mark, QStringLiteral("value"), QVariant(key));
    m_tablesMarked.insert(table);
}

// --- Helpers ---

ManagedObjectPtr TVKDataMigrator::insert(const QString& entityName) {
    ManagedObjectPtr object = tvk_insertIntoContext(entityName, m_context);
    if (!object) throw KXException(kMigrationExceptionName, QStringLiteral("The store has no entity %1.").arg(entityName));
    noteRowAdded(object->entity(), object->objectId(), object);
    return object;
}

// Looks up the attribute's type in the new model and converts the old value to it. An unknown
// attribute or a refused value stops the whole copy, but an old value that cannot be converted
// does not: it is set as no value.
void TVKDataMigrator::copyValue(const ManagedObjectPtr& object, const QString& key, const QVariant& value) {
    const AttributeType type = object->entity()->attributeType(key);
    platform::Error error;
    if (type == AttributeType::Undefined || !object->setValueForKey(key, converted(type, value), &error))
        throw KXException(kMigrationExceptionName,
                          QStringLiteral("%1.%2 could not be set: %3").arg(object->entity()->name(), key, error.debugString()));
}

// The counterpart of copyValue for relationships. A null related object is allowed and sets the
// relationship to nothing, which is how a product without a known account is stored.
void TVKDataMigrator::setRelated(const ManagedObjectPtr& object, const QString& key, const ManagedObjectPtr& related) {
    platform::Error error;
    // The pointer is wrapped as its key-value coding base type, since a QVariant remembers the
    // exact type it was given.
    if (!object->setValueForKey(key, related ? QVariant::fromValue<platform::KeyValueCodingPtr>(related) : QVariant(), &error))
        throw KXException(kMigrationExceptionName,
                          QStringLiteral("%1.%2 could not be set: %3").arg(object->entity()->name(), key, error.debugString()));
}

// Adds a row from plain values and gets back an id, not an object. The values start from the
// entity's defaults, so a property the caller does not name keeps its default. Attributes are
// converted as in copyValue; a relationship takes the object id of the related row.
void TVKDataMigrator::insertRow(const QString& entityName, std::initializer_list<std::pair<QString, QVariant>> values) {
    const platform::store::EntityDescription* entity = m_context->model().entity(entityName);
    if (!entity) throw KXException(kMigrationExceptionName, QStringLiteral("The store has no entity %1.").arg(entityName));
    platform::store::RowValues row = platform::store::ManagedObjectContext::defaultRowValues(entity);
    const auto& properties = entity->properties();
    for (const auto& [key, value] : values) {
        // The name is looked up to get its position, because a row's values are stored in the
        // order of the entity's properties. With "title" at position 4, its value goes to row[4].
        const auto at = std::find_if(properties.begin(), properties.end(),
                                     [&key](const platform::store::PropertyDescription* p) { return p->name() == key; });
        if (at == properties.end())
            throw KXException(kMigrationExceptionName,
                              QStringLiteral("%1.%2 could not be set: the store has no such property").arg(entityName, key));
        // A relationship's value is already an object id and must not be converted. The cast
        // relies on a property that is not a relationship being an attribute.
        row[size_t(at - properties.begin())] =
            (*at)->isRelationship() ? value : converted(static_cast<const AttributeDescription*>(*at)->type(), value);
    }
    platform::Error error;
    const platform::store::ObjectId id = m_context->insertRow(entity, std::move(row), &error);
    if (id.isNull())
        throw KXException(kMigrationExceptionName,
                          QStringLiteral("A row of %1 could not be added: %2").arg(entityName, error.debugString()));
    // There is no object to pass on, so the id returned by the context has to carry a permanent
    // key.
    noteRowAdded(entity, id, nullptr);
}

// Gives copied products and accounts their lasting keys ahead of the save that would otherwise do
// it. An old file with neither is fine: the request is then left out.
void TVKDataMigrator::giveKeysToRelatedObjects() {
    QList<ManagedObjectPtr> objects = m_products.values();
    objects += m_accounts.values();
    platform::Error error;
    if (!objects.isEmpty() && !m_context->obtainPermanentIds(objects, &error))
        throw KXException(kMigrationExceptionName,
                          QStringLiteral("The copied products could not take their keys: %1").arg(error.debugString()));
}

// Finds the new product for a product key of the old file. A missing key and a key with no copied
// product both give null, and the callers then leave the row out.
ManagedObjectPtr TVKDataMigrator::productFor(const QVariant& oldKey) const {
    return oldKey.isValid() ? m_products.value(oldKey.toLongLong()) : nullptr;
}

// --- Tables ---

void TVKDataMigrator::checkDatabaseIsWhole() {
    // A damaged file can answer a query with part of a table and no error: refuse it
    // before anything is copied, so that nothing is copied in part without a word.
    QStringList problems;
    // SQLite answers with the single row "ok" or with up to three problems, as the argument asks.
    // A row without columns counts as a problem too, because its empty text is not "ok".
    m_database->executeSql(QStringLiteral("PRAGMA quick_check(3)"), [&](const QVariantMap& row) {
        const QString answer = row.isEmpty() ? QString() : row.first().toString();
        if (answer != QLatin1String("ok")) problems << answer.left(200);
    });
    if (problems.isEmpty()) return;
    qWarning("The Tarvek 2 database is damaged: %s", qPrintable(problems.join(QStringLiteral("; "))));
    // The details go to the log only; the exception carries the fixed reason for a damaged file.
    throw KXException(kMigrationExceptionName, AppStoreDatabase::kDamagedFileReason);
}

// Comes first among the tables, since products, collections and vendors find their account through
// m_accounts, which maps the old key to the new object.
void TVKDataMigrator::migrateConnectAccounts() {
    const ManagedObjectPtr serviceAccount = TVKTarvekAccount::sharedAccountForContext(m_context);
    static const QStringList keys{"name", "uuid", "userName", "appleIdentifier", "iAdPublisherId", "defaultVendorId"};
    // The order decides the default account below: it is the one with the lowest old key, and so
    // the same one on every run over the same file.
    m_database->executeSql(
        QStringLiteral("SELECT * FROM ConnectAccount ORDER BY primaryKey"),
        [&](const QVariantMap& row) {
            maybeSaveBatch();
            const ManagedObjectPtr account = insert(QStringLiteral("TVKConnectAccount"));
            setRelated(account, QStringLiteral("tarvekAccount"), serviceAccount);
            for (const QString& key : keys) copyValue(account, key, row.value(key));
            // The picture the user gave the account.
            copyValue(account, QStringLiteral("iconData"), row.value(QStringLiteral("iconData")));
            const qint64 oldKey = row.value(QStringLiteral("primaryKey")).toLongLong();
            m_accounts.insert(oldKey, account);
            // The first account takes in the collections that no known account claims;
            // migrateCollections uses its old key for that.
            if (!m_defaultAccount) {
                m_defaultAccount = account;
                m_defaultAccountId = oldKey;
            }
        },
        {}, QStringLiteral("Could not migrate connect accounts. Migration failed. %S"));
}

// Works in two passes. The first makes the products and fills the maps; the second links children
// to parents. A child may come before its parent in key order, say the child at key 3 and the
// parent at key 8, so the link cannot be made while reading.
void TVKDataMigrator::migrateProducts() {
    // A product whose parent is known only by its vendor identifier until all products have been
    // read.
    struct Pending {
        ManagedObjectPtr product;
        QString parentIdentifier;
    };
    QList<Pending> withParent;
    QHash<QString, ManagedObjectPtr> byVendorIdentifier;
    m_database->executeSql(QStringLiteral("SELECT * FROM Product ORDER BY primaryKey"), [&](const QVariantMap& row) {
        maybeSaveBatch();
        const ManagedObjectPtr product = insert(QStringLiteral("TVKProduct"));
        // Each product gets a totals row of its own, so one old product adds two rows to the
        // batch.
        setRelated(product, QStringLiteral("totals"), insert(QStringLiteral("TVKProductTotals")));
        for (const QString& key : productKeys())
            copyValue(product, key,
                      key == QLatin1String("starRating") ? m_valueChecks.starRating(row.value(key)) : row.value(key));
        // If the row has no such entry, 0 is stored, which is 1 January 1970 00:00 UTC, not an
        // empty date.
        copyValue(product, QStringLiteral("lastIAdDownloadDate"),
                  row.value(QStringLiteral("lastIAdDownloadDateTimestamp"), QVariant(0)));
        // What the user pinned to the dashboard stays pinned.
        copyValue(product, QStringLiteral("pinnedToDashboard"), row.value(QStringLiteral("pinned")));
        // The old column holds the name of a type, so it goes through the product's own setter
        // instead of copyValue. Without the column, the type is left as insert() made it.
        if (row.contains(QStringLiteral("type")))
            if (auto typed = std::dynamic_pointer_cast<TVKProduct>(product))
                typed->setTypeName(row.value(QStringLiteral("type")).toString());
        // A row without an account id is looked up as -1. If no account has that key, the lookup
        // gives null and the product is stored without an account.
        setRelated(product, QStringLiteral("connectAccount"),
                   m_accounts.value(row.value(QStringLiteral("connectAccountId"), QVariant(-1)).toLongLong()));
        m_products.insert(row.value(QStringLiteral("primaryKey")).toLongLong(), product);
        const QString appleIdentifier = text(row.value(QStringLiteral("appleIdentifier")));
        // If two products share an Apple identifier, the one with the higher old key replaces the
        // other here, and the rankings for that identifier go to it. The vendor identifiers below
        // behave the same way.
        if (!appleIdentifier.isNull()) m_productsByAppleIdentifier.insert(appleIdentifier, product);
        const QString vendorIdentifier = text(row.value(QStringLiteral("vendorIdentifier")));
        if (!vendorIdentifier.isNull()) byVendorIdentifier.insert(vendorIdentifier, product);
        const QString parentIdentifier = text(row.value(QStringLiteral("parentIdentifier")));
        if (!parentIdentifier.isNull()) withParent.append({product, parentIdentifier});
    });
    for (const Pending& pending : withParent) {
        maybeSaveBatch();
        // No row is added here, but a row from an earlier batch may be changed. Counting it keeps
        // the number of pending changes in a batch bounded in this pass too.
        ++m_rowsInBatch;
        const ManagedObjectPtr parent = byVendorIdentifier.value(pending.parentIdentifier);
        // A parent that is not in the old file leaves the product at the top level. Its
        // parentIdentifier stays unset as well, so the two never disagree.
        if (!parent) continue;
        setRelated(pending.product, QStringLiteral("parent"), parent);
        copyValue(pending.product, QStringLiteral("parentIdentifier"), pending.parentIdentifier);
    }
}

// Turns nested collections into flat ones named by their path, then splits them by account. It
// goes in four steps: read the tree, build the path names, make one collection per account and old
// collection, and finally add the products.
void TVKDataMigrator::migrateCollections() {
    // One old collection. A parentId of 0 means it has no parent, and a missing value reads as 0
    // too.
    struct Row {
        QString name;
        qint64 parentId = 0;
    };
    std::map<qint64, Row> table;
    m_database->executeSql(QStringLiteral("SELECT * FROM Collection;"), [&](const QVariantMap& row) {
        table[row.value(QStringLiteral("primaryKey")).toLongLong()] =
            Row{text(row.value(QStringLiteral("name"))), row.value(QStringLiteral("parentId")).toLongLong()};
    });
    // Path names, top first. A chain that comes back to a collection walked already
    // ends there. A path longer than kMaxCollectionPathLength keeps its nearest
    // ancestors behind "… > ": a deep chain in an old file must not grow the names
    // (and the time to make them) with the square of its depth.
    std::map<qint64, QString> pathNames;
    const QString separator = QStringLiteral(" > ");
    // For Games, its child Puzzle and Puzzle's child Word, the walk from Word collects Puzzle,
    // then Games, and the result is "Games > Puzzle > Word".
    for (const auto& [key, row] : table) {
        QStringList ancestors;  // nearest first
        const QString cutMark = QStringLiteral("…");
        // Room for the cut mark and its separator is set aside from the start, so adding them
        // later cannot push the path over the limit. A collection's own name is never shortened:
        // if it is longer than the limit by itself, the path is too.
        qsizetype length = row.name.size() + cutMark.size() + separator.size();
        bool cut = false;
        // The collection itself counts as walked. If 1 and 2 are each other's parent, 1 gets the
        // path "2 > 1" and 2 gets "1 > 2", and both walks end.
        QSet<qint64> walked{key};
        // A parent key that is not in the table ends the walk as well, and the path then starts at
        // the last ancestor found.
        for (qint64 id = row.parentId; id != 0 && table.count(id) && !walked.contains(id); id = table.at(id).parentId) {
            const QString& name = table.at(id).name;
            // Tested before the name is added. A name of 10 characters starts at 14; ancestors of
            // 97 characters add 100 each, so nine fit, at 914, and the tenth would make 1014 and
            // is cut.
            if (length + separator.size() + name.size() > kMaxCollectionPathLength) {
                cut = true;
                break;
            }
            walked.insert(id);
            ancestors.append(name);
            length += separator.size() + name.size();
        }
        std::reverse(ancestors.begin(), ancestors.end());
        if (cut) ancestors.prepend(cutMark);
        ancestors.append(row.name);
        pathNames[key] = ancestors.join(separator);
    }
    // One collection per account whose products it holds; one without products goes
    // to the default account.
    QList<std::pair<qint64, qint64>> entries;  // account key, collection key
    QSet<qint64> placed;
    // DISTINCT gives one row per pair, however many products stand behind it. A collection with
    // two products of account 1 and one of account 2 gives two rows, and so becomes two new
    // collections with the same name.
    m_database->executeSql(
        QStringLiteral("SELECT DISTINCT collectionId, Product.connectAccountId FROM CollectionProduct, Product WHERE "
                       "CollectionProduct.productId = Product.primaryKey;"),
        [&](const QVariantMap& row) {
            const qint64 collection = row.value(QStringLiteral("collectionId")).toLongLong();
            const qint64 account = row.value(QStringLiteral("connectAccountId")).toLongLong();
            // A pair with an unknown account does not count as placed, so a collection that has
            // only such pairs goes to the default account below.
            if (!m_accounts.contains(account) || !table.count(collection)) return;
            entries.append({account, collection});
            placed.insert(collection);
        });
    // If the old file has no accounts, there is no default one either, and these collections are
    // not copied.
    for (const auto& [key, row] : table)
        if (!placed.contains(key) && m_defaultAccountId) entries.append({*m_defaultAccountId, key});
    for (const auto& [account, collection] : entries) {
        maybeSaveBatch();
        const ManagedObjectPtr object = insert(QStringLiteral("TVKCollection"));
        copyValue(object, QStringLiteral("name"), pathNames[collection]);
        setRelated(object, QStringLiteral("connectAccount"), m_accounts.value(account));
        // Filed under both keys, because one old collection can have several new ones and the
        // products below must find the one of their own account.
        m_collections[account].insert(collection, object);
    }
    m_database->executeSql(
        QStringLiteral("SELECT collectionId, productId, connectAccountId FROM CollectionProduct, Product WHERE "
                       "CollectionProduct.productId = Product.primaryKey;"),
        [&](const QVariantMap& row) {
            maybeSaveBatch();
            // A product joining a collection adds no row through insert(), so it is counted by
            // hand to keep batches bounded.
            ++m_rowsInBatch;
            const ManagedObjectPtr collection = m_collections.value(row.value(QStringLiteral("connectAccountId")).toLongLong())
                                                    .value(row.value(QStringLiteral("collectionId")).toLongLong());
            const ManagedObjectPtr product = productFor(row.value(QStringLiteral("productId")));
            // A link whose product was not copied, or whose account has no copy of the collection,
            // is passed over.
            if (collection && product) collection->addObject(QStringLiteral("products"), product);
        });
}

// Makes one event for each link between an event and a product, so an old event tied to three
// products becomes three. An event without a link is not in the joined result and is not copied.
void TVKDataMigrator::migrateEvents() {
    m_database->executeSql(
        QStringLiteral("SELECT eventId, productId, name, description, startDate FROM Event, ProductEvent WHERE "
                       "ProductEvent.eventId = Event.primaryKey ORDER BY ProductEvent.primaryKey;"),
        [&](const QVariantMap& row) {
            maybeSaveBatch();
            const ManagedObjectPtr product = productFor(row.value(QStringLiteral("productId")));
            if (!product) {
                qWarning("Could not find product for ID: %s", qPrintable(text(row.value(QStringLiteral("productId")))));
                return;
            }
            const ManagedObjectPtr event = insert(QStringLiteral("TVKEvent"));
            setRelated(event, QStringLiteral("product"), product);
            copyValue(event, QStringLiteral("name"), row.value(QStringLiteral("name")));
            copyValue(event, QStringLiteral("eventDescription"), row.value(QStringLiteral("description")));
            copyValue(event, QStringLiteral("start"), row.value(QStringLiteral("startDate"), QVariant(0)));
            copyValue(event, QStringLiteral("type"), QVariant(0));
        });
}

// Reviews are written as plain rows, since nothing later in the copy refers to them. The query
// adds two flags that tell an absent date from a real 0, which the date helper below reads.
void TVKDataMigrator::migrateReviews() {
    m_database->executeSql(
        QStringLiteral("SELECT *, dateTimestamp IS NULL AS dateMissing, dateDownloadedTimestamp IS NULL AS "
                       "downloadDateMissing FROM Review ORDER BY primaryKey;"),
        [&](const QVariantMap& row) {
            maybeSaveBatch();
            const ManagedObjectPtr product = productFor(row.value(QStringLiteral("productId")));
            if (!product) {
                qWarning() << "Could not find product for review with values" << row << ". Skipping.";
                return;
            }
            // A review without a timestamp has no date, not the first day of 1970.
            auto date = [&row](const char* column, const char* missing) {
                return row.value(QLatin1String(missing)).toLongLong() ? QVariant() : row.value(QLatin1String(column));
            };
            // A column the old table lacks gives an invalid value, which ends up as no value
            // instead of an error.
            const auto old = [&row](const char* key) { return row.value(QLatin1String(key)); };
            // The names on the left belong to the new store and those on the right to the old
            // table; they differ in places, as with userDSID and userDsid. A left name that the
            // entity lacks makes insertRow throw.
            insertRow(QStringLiteral("TVKReview"), {{"title", old("title")},
                                                    {"reviewer", old("reviewer")},
                                                    {"starRating", m_valueChecks.starRating(old("starRating"))},
                                                    {"text", old("text")},
                                                    {"version", old("version")},
                                                    {"dateString", old("dateString")},
                                                    {"userReviewId", old("userReviewId")},
                                                    {"userProfileId", old("userProfileId")},
                                                    {"read", old("read")},
                                                    {"dateDownloaded", date("dateDownloadedTimestamp", "downloadDateMissing")},
                                                    {"date", date("dateTimestamp", "dateMissing")},
                                                    {"userDSID", old("userDsid")},
                                                    {"countryIdentifier", countryOfStoreCode(old("storeFrontCode"))},
                                                    {"product", QVariant::fromValue(product->objectId())}});
        });
}

void TVKDataMigrator::migrateRatings() {
    static const QStringList keys{"ratingsType",     "averageRating",    "numberOfRatings", "fiveStarRatings",
                                  "fourStarRatings", "threeStarRatings", "twoStarRatings",  "oneStarRatings"};
    m_database->executeSql(QStringLiteral("SELECT * FROM RatingsBreakdown ORDER BY primaryKey;"), [&](const QVariantMap& row) {
        maybeSaveBatch();
        const ManagedObjectPtr product = productFor(row.value(QStringLiteral("productId")));
        if (!product) {
            qWarning() << "Could not find product for ratings breakdown with values" << row << ". Skipping.";
            return;
        }
        const ManagedObjectPtr breakdown = insert(QStringLiteral("TVKRatingsBreakdown"));
        // Three kinds of value share this loop: the type is copied as it is, the average goes
        // through the star rating check, and the remaining six are numbers of ratings and go
        // through the count check.
        for (const QString& key : keys) {
            const QVariant value = row.value(key);
            copyValue(breakdown, key,
                      key == QLatin1String("ratingsType")     ? value
                      : key == QLatin1String("averageRating") ? m_valueChecks.starRating(value)
                                                              : m_valueChecks.count(value));
        }
        setRelated(breakdown, QStringLiteral("product"), product);
        // Despite its name, this column is looked up as a store code, just like storeFrontCode in
        // the reviews.
        copyValue(breakdown, QStringLiteral("countryIdentifier"), countryOfStoreCode(row.value(QStringLiteral("storeFrontId"))));
    });
}

void TVKDataMigrator::migrateIAds() {
    m_database->executeSql(QStringLiteral("SELECT * FROM IAdDayData ORDER BY primaryKey;"), [&](const QVariantMap& row) {
        maybeSaveBatch();
        const ManagedObjectPtr product = productFor(row.value(QStringLiteral("productId")));
        // Days of an unknown product are left out without a word in the log, unlike reviews and
        // ratings.
        if (!product) return;
        const auto old = [&row](const char* key) { return row.value(QLatin1String(key)); };
        insertRow(QStringLiteral("TVKIAdDayData"), {{"product", QVariant::fromValue(product->objectId())},
                                                    {"dateString", old("dateString")},
                                                    {"revenue", old("revenue")},
                                                    {"eCPM", old("eCPM")},
                                                    {"requests", m_valueChecks.count(old("requests"))},
                                                    {"impressions", m_valueChecks.count(old("impressions"))},
                                                    {"fillRate", old("fillRate")},
                                                    {"clickThroughRate", old("clickThroughRate")},
                                                    {"date", row.value(QStringLiteral("dateTimestamp"), QVariant(0))}});
    });
}

// Writes two tables from one: a row per hour with the highest rank number of that hour, and a row
// per Los Angeles day with the highest of its hours. Hours are written while the query runs; days
// are collected in memory and written afterwards, when their last hour is known.
void TVKDataMigrator::migrateRankings() {
    // Hours are grouped by their real start: whole-hour offsets make that the hour of
    // the Unix time, and the two 01:00 hours of a November night stay two. Days are
    // the Los Angeles day of each hour, whatever its offset that day.
    using Key = std::tuple<QString, QString, QString, QString, QString>;  // apple id, store, category, sale, app type
    const platform::Calendar calendar = tvk_losAngelesCalendar();
    // Holds the highest rank so far, by start of day and the rest of the key. Whole seconds are
    // exact in a double, so hours of the same day meet in the same entry.
    std::map<std::pair<double, Key>, qint64> days;
    // Many rankings fall in the same hour, so the calendar work for finding its day is done once
    // per hour and remembered.
    QHash<qint64, double> dayOfHour;
    const QVariant cutoff = QVariant::fromValue(qint64(rankingCutoffUnixSeconds()));
    const QVariant earliest = QVariant::fromValue(qint64(kEarliestUnixSeconds));
    const QVariant latest = QVariant::fromValue(qint64(kLatestUnixSeconds));
    const QVariant maxRank = QVariant::fromValue(TVKPreviousValueChecks::kMaxRank);
    // What the copy leaves out of the products it copies: times no calendar shows,
    // and ranks no chart has (a rank of the 64-bit maximum would be the hour's).
    m_database->executeSql(
        QStringLiteral("SELECT SUM(NOT (typeof(dateTimestamp) IN ('integer', 'real') AND dateTimestamp >= ? AND "
                       "dateTimestamp <= ?)) impossibleTimes, SUM(typeof(dateTimestamp) IN ('integer', 'real') AND "
                       "dateTimestamp >= ? AND dateTimestamp < ? AND NOT COALESCE(rank >= 1 AND rank <= ?, 0)) badRanks "
                       "FROM AppRanking WHERE appleIdentifier IN (SELECT appleIdentifier FROM Product)"),
        [&](const QVariantMap& row) {
            m_valueChecks.addLeftOut(TVKPreviousValueChecks::RankingTime,
                                     row.value(QStringLiteral("impossibleTimes")).toLongLong());
            m_valueChecks.addLeftOut(TVKPreviousValueChecks::Rank, row.value(QStringLiteral("badRanks")).toLongLong());
        },
        {earliest, latest, earliest, cutoff, maxRank});
    // Integer division cuts a time down to its hour: 1365577199, one second before the cutoff,
    // gives 1365573600. The limits match those of the counting query, so what was counted there as
    // left out is not copied here.
    m_database->executeSql(
        QStringLiteral("SELECT appleIdentifier, storeFrontCode, productCategoryCode, saleType, appType, MAX(rank) maxRank, "
                       "(CAST(dateTimestamp AS INTEGER) / 3600) * 3600 hourStart FROM AppRanking WHERE dateTimestamp < ? "
                       "AND dateTimestamp >= ? AND rank >= 1 AND rank <= ? "
                       "GROUP BY hourStart, appleIdentifier, storeFrontCode, productCategoryCode, saleType, appType "
                       "ORDER BY hourStart, appleIdentifier, storeFrontCode, productCategoryCode, saleType, appType"),
        [&](const QVariantMap& row) {
            maybeSaveBatch();
            const QString appleIdentifier = text(row.value(QStringLiteral("appleIdentifier")));
            const ManagedObjectPtr product = m_productsByAppleIdentifier.value(appleIdentifier);
            // The query reads rankings of unknown products too; they end here and so never enter
            // days.
            if (!product) return;
            const qint64 hourStart = row.value(QStringLiteral("hourStart")).toLongLong();
            const qint64 rank = row.value(QStringLiteral("maxRank")).toLongLong();
            const Key key{appleIdentifier, text(row.value(QStringLiteral("storeFrontCode"))),
                          text(row.value(QStringLiteral("productCategoryCode"))), text(row.value(QStringLiteral("saleType"))),
                          text(row.value(QStringLiteral("appType")))};
            insertRow(QStringLiteral("TVKAppRankingHour"),
                      {{"product", QVariant::fromValue(product->objectId())},
                       {"saleType", row.value(QStringLiteral("saleType"))},
                       {"appType", row.value(QStringLiteral("appType"))},
                       {"migratedFromTQ2", QVariant(true)},
                       {"date", QVariant(double(hourStart))},
                       {"rank", QVariant(rank)},
                       {"countryIdentifier", countryOfStoreCode(row.value(QStringLiteral("storeFrontCode")))},
                       {"genreId", row.value(QStringLiteral("productCategoryCode"))}});
            auto found = dayOfHour.constFind(hourStart);
            if (found == dayOfHour.constEnd())
                found = dayOfHour.insert(
                    hourStart, kxf_startOfDayWithCalendar(Date::fromUnixSeconds(double(hourStart)), calendar).unixSeconds());
            // try_emplace stores the rank for the first hour of a day and otherwise leaves the
            // entry alone; either way the reference is to the entry itself. With 12 in one hour
            // and 40 in the next, the day ends up with 40.
            qint64& best = days.try_emplace({*found, key}, rank).first->second;
            best = std::max(best, rank);
        },
        {cutoff, earliest, maxRank});
    for (const auto& [dayAndKey, rank] : days) {
        maybeSaveBatch();
        const auto& [day, key] = dayAndKey;
        // The product is used without a null test: a key got into days only after its product was
        // found, and the map has not changed since. rank and maxRank both take the day's highest
        // number.
        insertRow(QStringLiteral("TVKAppRankingDay"),
                  {{"product", QVariant::fromValue(m_productsByAppleIdentifier.value(std::get<0>(key))->objectId())},
                   {"saleType", std::get<3>(key)},
                   {"appType", std::get<4>(key)},
                   {"date", QVariant(day)},
                   {"rank", QVariant(rank)},
                   {"maxRank", QVariant(rank)},
                   {"countryIdentifier", countryOfStoreCode(std::get<1>(key))},
                   {"genreId", std::get<2>(key)}});
    }
}

void TVKDataMigrator::migrateVendors() {
    m_database->executeSql(QStringLiteral("SELECT * FROM Vendor ORDER BY primaryKey"), [&](const QVariantMap& row) {
        maybeSaveBatch();
        const ManagedObjectPtr account =
            m_accounts.value(row.value(QStringLiteral("connectAccountId"), QVariant(-1)).toLongLong());
        // A vendor cannot be placed without its account, so it is left out.
        if (!account) return;
        const ManagedObjectPtr vendor = insert(QStringLiteral("TVKVendor"));
        setRelated(vendor, QStringLiteral("connectAccount"), account);
        copyValue(vendor, QStringLiteral("appleIdentifier"), row.value(QStringLiteral("appleIdentifier")));
        // The name the user gave the vendor.
        copyValue(vendor, QStringLiteral("name"), row.value(QStringLiteral("name")));
    });
}

// Sets the sign that a copy is under way. It is made without insert(), so it is not counted as a
// copied row and gives TVKProperty no first key.
void TVKDataMigrator::markStarted() {
    const ManagedObjectPtr property = tvk_insertIntoContext(QStringLiteral("TVKProperty"), m_context);
    copyValue(property, QStringLiteral("name"), TVKPreviousCopyMarks::kStartedName);
    copyValue(property, QStringLiteral("value"), QVariant(1));
}

void TVKDataMigrator::markCopied() {
    // In the last batch: the started mark and the first keys give way to this one.
    for (const ManagedObjectPtr& mark : tvk_findInContext(QStringLiteral("TVKProperty"), m_context, QStringLiteral("name == %@"),
                                                          {TVKPreviousCopyMarks::kStartedName})
                                            .value_or(ManagedObjectList()))
        m_context->deleteObject(mark);
    // These marks must not outlive the copy. Rows added later get higher keys, so they too would
    // lie above a first key and pass for rows of the copy.
    for (const platform::store::EntityDescription* table : std::as_const(m_tablesMarked))
        for (const ManagedObjectPtr& mark :
             tvk_findInContext(QStringLiteral("TVKProperty"), m_context, QStringLiteral("name == %@"),
                               {TVKPreviousCopyMarks::kFirstKeyPrefix + table->name()})
                 .value_or(ManagedObjectList()))
            m_context->deleteObject(mark);
    // Takes effect with the saveBatch() that run() calls next; until then the store still says
    // that the copy is unfinished.
    const ManagedObjectPtr property = tvk_insertIntoContext(QStringLiteral("TVKProperty"), m_context);
    copyValue(property, QStringLiteral("name"), kCopiedPropertyName);
    copyValue(property, QStringLiteral("value"), QVariant(1));
}
