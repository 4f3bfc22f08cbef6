/*
 * Manages an account whose uuid ties it to the outside: it keys the keychain password, names the
 * file folder and is what the import looks an account up by. The picture and the unique name are
 * computed on demand and cached in the object; a refresh or fault drops both, while a change of
 * iconData drops only the picture. The unique name depends on the names of the service's other
 * accounts, so it is worked out for all of them in one pass.
 */
#include "common/model/tvk_connect_account.h"

#include "common/framework/utilities/files/path_component.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/outside_names.h"
#include "common/model/stored_image.h"
#include "common/model/tvk_background_request.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_vendor.h"
#include "platform/keychain/keychain.h"
#include "platform/store/managed_object_context.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kIconDataKey = QStringLiteral("iconData");
const QString kIconKey = QStringLiteral("icon");

// context() gives a raw pointer, while inserts and fetches take a shared one; an object without a
// context yields null.
TVKConnectAccount::ContextPtr sharedContextOf(const platform::store::ManagedObject& object) {
    auto* context = object.context();
    return context ? context->shared_from_this() : nullptr;
}

std::shared_ptr<TVKConnectAccount> findFirst(const TVKConnectAccount::ContextPtr& context, const QString& format,
                                             const QString& value) {
    if (!context || value.isNull()) return nullptr;
    platform::Error error;
    auto found = tvk_findFirstInContext<TVKConnectAccount>(context, format, {value}, &error);
    if (!error.isNull()) qWarning("TVKConnectAccount fetch failed: %s", qPrintable(error.debugString()));
    return found;
}

}  // namespace

void TVKConnectAccount::awakeFromInsert() {
    TVKConnectAccountBase::awakeFromInsert();
    // Set at insertion, so a password can be stored and a folder named before any import has
    // supplied a uuid.
    setUuid(kxf_stringWithUUID());
}

void TVKConnectAccount::awakeFromRefresh() {
    TVKConnectAccountBase::awakeFromRefresh();
    m_icon.reset();
    // clear leaves the string null, which uniqueAccountName reads as not yet computed.
    m_uniqueAccountName.clear();
}

void TVKConnectAccount::willTurnIntoFault() {
    TVKConnectAccountBase::willTurnIntoFault();
    m_icon.reset();
    m_uniqueAccountName.clear();
}

QStringList TVKConnectAccount::keyPathsForValuesAffectingKey(const QString& key) const {
    if (key == kIconKey) return {kIconDataKey};
    return TVKConnectAccountBase::keyPathsForValuesAffectingKey(key);
}

void TVKConnectAccount::didChangeValueForKey(const QString& key) {
    // Whatever changed the bytes (a setter, a merge, a rollback), the picture follows.
    if (key == kIconDataKey) m_icon.reset();
    // The base runs last, so whoever is told of the change and then asks for icon() gets a fresh
    // decoding.
    TVKConnectAccountBase::didChangeValueForKey(key);
}

// --- Picture ---

QImage TVKConnectAccount::defaultIcon() { return tvk_resourceImage(kDefaultIconName); }

QImage TVKConnectAccount::icon() const {
    if (!m_icon) {
        const QImage stored = tvk_imageFromData(iconData());
        m_icon = stored.isNull() ? defaultIcon() : stored;
    }
    return *m_icon;
}

bool TVKConnectAccount::setIconData(const QByteArray& data, platform::Error* error) {
    const bool set = TVKConnectAccountBase::setIconData(data, error);
    m_icon.reset();
    return set;
}

// --- Password ---

QString TVKConnectAccount::passwordStoreUsername() const { return uuid(); }

QString TVKConnectAccount::password() const {
    const QString account = passwordStoreUsername();
    // A missing uuid, a failed read and an absent password all give a null text; only the failed
    // read is logged.
    if (account.isEmpty()) return QString();
    platform::Error error;
    const auto password = platform::Keychain::shared()->readPassword(kPasswordService, account, &error);
    if (!error.isNull()) qWarning("TVKConnectAccount couldn't get password. Error: %s", qPrintable(error.debugString()));
    return password.value_or(QString());
}

bool TVKConnectAccount::setPassword(const QString& password, platform::Error* error) {
    // Passing the current user name makes storeUsername skip its name step, so only the keychain
    // is written.
    return storeUsername(userName(), password, error);
}

bool TVKConnectAccount::storeUsername(const QString& newUserName, const QString& password, platform::Error* error) {
    const QString account = passwordStoreUsername();
    platform::Error failure;
    bool stored = false;
    if (account.isEmpty()) {
        // Every account without uuid would share one keychain item.
        failure = platform::Error::make(platform::Keychain::kErrorDomain, platform::Keychain::kFailed,
                                        QStringLiteral("The account has no uuid to keep its password under."));
    } else {
        stored = platform::Keychain::shared()->storePassword(kPasswordService, account,
                                                             password.isNull() ? QStringLiteral("") : password, &failure);
    }
    // The keychain comes first: when it refuses, the user name stays unchanged and the caller gets
    // the error. The name is touched only once the password is stored.
    if (!stored) {
        qWarning("TVKConnectAccount couldn't store password. Error: %s", qPrintable(failure.debugString()));
        platform::setError(error, failure);
        return false;
    }
    const QString current = userName();
    // QString compares null and empty as equal, so going from a null name to an empty one does not
    // call the setter.
    if (newUserName != current && (!newUserName.isNull() || !current.isNull())) return setUserName(newUserName, error);
    return true;
}

// --- Files ---

bool TVKConnectAccount::isValidUUID(const QString& text) {
    // \A and \z bind the whole text, and unlike $, \z does not accept a trailing line break. A
    // match holds only hex digits, in either case, and hyphens, so as a folder name it can bring
    // in no separator or dots.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

QString TVKConnectAccount::fileSystemPathComponent() const {
    const QString identifier = uuid();
    if (isValidUUID(identifier)) return identifier;
    qWarning("TVKConnectAccount has no valid uuid for its folder: %s", qPrintable(identifier));
    // Callers must test for the null text: joined to a parent path, it would name the parent
    // folder itself.
    return QString();
}

// --- Sales and vendors ---

void TVKConnectAccount::updateLastSaleDate(const platform::Date& date) {
    if (date.isNull()) return;
    const platform::Date current = lastSaleDate();
    // The date only moves forward: with the 10th stored, the 8th or the 10th again is ignored and
    // the 11th is taken.
    if (!current.isNull() && !(date > current)) return;
    setLastSaleDate(date);
}

std::shared_ptr<TVKVendor> TVKConnectAccount::findOrCreateVendorForAppleIdentifier(const QString& appleIdentifier) {
    // Blank and missing identifiers share the one default vendor, so they are searched for under
    // that identifier too.
    const QString identifier = kxf_trim(appleIdentifier).isEmpty() ? kDefaultVendorIdentifier : appleIdentifier;
    for (const auto& vendor : vendors())
        if (vendor && vendor->appleIdentifier() == identifier) return vendor;
    auto vendor = tvk_insertIntoContext<TVKVendor>(sharedContextOf(*this));
    if (!vendor) return nullptr;
    vendor->setAppleIdentifier(identifier);
    vendor->setConnectAccount(std::static_pointer_cast<TVKConnectAccount>(shared_from_this()));
    return vendor;
}

std::shared_ptr<TVKBackgroundRequest> TVKConnectAccount::scheduleBackgroundRequestWithId(qint64 requestId) {
    auto request = tvk_insertIntoContext<TVKBackgroundRequest>(sharedContextOf(*this));
    if (!request) return nullptr;
    request->setTarvekId(requestId);
    request->setConnectAccount(std::static_pointer_cast<TVKConnectAccount>(shared_from_this()));
    return request;
}

// --- Unique name ---

QHash<platform::store::ObjectId, QString> TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(const ContextPtr& context) {
    QHash<platform::store::ObjectId, QString> names;
    const auto service = TVKTarvekAccount::sharedAccountForContext(context);
    // Without a service account the table is empty, and uniqueAccountName falls back to the plain
    // name.
    if (!service) return names;
    const auto accounts = service->connectAccounts();
    // Every account's own name is taken before any number is handed out, so "Shop-2"
    // is never given to a second "Shop" while an account is really named "Shop-2".
    const auto nameOf = [](const std::shared_ptr<TVKConnectAccount>& account) {
        // A missing name counts as an empty one, so two nameless accounts become "" and "-2".
        return account->name().isNull() ? QStringLiteral("") : account->name();
    };
    QSet<QString> ownNames;
    for (const auto& account : accounts) ownNames.insert(nameOf(account));
    QSet<QString> given;
    // The next number to try for each name, which spares a third "Shop" the numbers already passed
    // over.
    QHash<QString, qint64> nextNumber;
    // Accounts listed as Shop, Shop, Shop-2, Shop come out as Shop, Shop-3, Shop-2, Shop-4. The
    // first holder of a name keeps it bare, so the result depends on the order of the list.
    for (const auto& account : accounts) {
        const QString name = nameOf(account);
        QString unique = name;
        if (given.contains(name)) {
            qint64 n = nextNumber.value(name, 2);
            for (;; ++n) {
                unique = QStringLiteral("%1-%2").arg(name).arg(n);
                if (!given.contains(unique) && !ownNames.contains(unique)) break;
            }
            nextNumber.insert(name, n + 1);
        }
        given.insert(unique);
        names.insert(account->objectId(), unique);
    }
    return names;
}

QString TVKConnectAccount::uniqueAccountName() const {
    if (!m_uniqueAccountName.isNull()) return m_uniqueAccountName;
    const auto names = uniqueNamesForAccountsByIdWithContext(sharedContextOf(*this));
    const auto found = names.constFind(objectId());
    // An account the table lacks keeps its plain name. A null name is turned into an empty one,
    // since a null cache would be computed again on each call.
    m_uniqueAccountName = found != names.cend() ? *found : (name().isNull() ? QStringLiteral("") : name());
    return m_uniqueAccountName;
}

// Fills the cache directly, so a caller holding the whole table can spare each account its own
// pass over all of them. A null text makes the next read compute the name.
void TVKConnectAccount::setUniqueAccountName(const QString& name) { m_uniqueAccountName = name; }

QString TVKConnectAccount::uniqueAccountFolderName() const { return kxf_safePathComponent(uniqueAccountName()); }

// --- Class operations ---

std::shared_ptr<TVKConnectAccount> TVKConnectAccount::createOrUpdateAccountWithTarvekId(
    qint64 tarvekId, const QString& name, const QString& uuid, const QString& userName,
    const QVariantMap& requestsByTarvekAccountIds, const ContextPtr& context, outside_names::Cuts* cuts) {
    if (!context) return nullptr;
    // The uuid keys the account's keychain item and names its folder.
    if (!isValidUUID(uuid)) {
        qWarning("TVKConnectAccount: the service listed account %lld without a valid uuid (%s); skipped.",
                 static_cast<long long>(tarvekId), qPrintable(uuid));
        return nullptr;
    }
    // The search goes by uuid and not by tarvekId, so an account listed under a new id is updated
    // in place and keeps its password and folder.
    auto account = findByUUID(uuid, context);
    if (!account) {
        account = tvk_insertIntoContext<TVKConnectAccount>(context);
        if (!account) return nullptr;
        account->setTarvekAccount(TVKTarvekAccount::sharedAccountForContext(context));
    }
    account->setTarvekId(tarvekId);
    outside_names::Cuts own;
    outside_names::Cuts& told = cuts ? *cuts : own;
    account->setName(told.bound(name, QStringLiteral("account name")));
    account->setUserName(told.bound(userName, QStringLiteral("account user name")));
    own.log("TVKConnectAccount");
    // Replaces the uuid that awakeFromInsert gave a new account.
    account->setUuid(uuid);
    // The map is keyed by the id in decimal text: account 42 looks up "42". A missing value, or
    // one that is no integer, schedules nothing.
    const QVariant request = requestsByTarvekAccountIds.value(QString::number(tarvekId));
    bool ok = false;
    const qint64 requestId = request.toLongLong(&ok);
    if (request.isValid() && !request.isNull() && ok) account->scheduleBackgroundRequestWithId(requestId);
    if (!tvk_saveWithParentOrLog(context)) return nullptr;
    return account;
}

std::shared_ptr<TVKConnectAccount> TVKConnectAccount::findByName(const QString& name, const ContextPtr& context) {
    // [c] makes the comparison ignore case, so "SHOP" finds "Shop". Names may repeat, and just one
    // match is returned.
    return findFirst(context, QStringLiteral("name ==[c] %@"), name);
}

std::shared_ptr<TVKConnectAccount> TVKConnectAccount::findByUserName(const QString& userName, const ContextPtr& context) {
    return findFirst(context, QStringLiteral("userName ==[c] %@"), userName);
}

std::shared_ptr<TVKConnectAccount> TVKConnectAccount::findByUUID(const QString& uuid, const ContextPtr& context) {
    return findFirst(context, QStringLiteral("uuid == %@"), uuid);
}
