#pragma once
// The TVKConnectAccount entity class: one store vendor account. Its stored values are
// read and set through the generated TVKConnectAccountBase.
//
// The portal password is never stored in the object store: it lives in the keychain
// under the service kPasswordService and the account's uuid.
//
// Every operation runs on the queue of the account's context; the two in-memory
// caches (icon, unique name) belong to the object and are dropped when its values
// are reloaded or it turns into a fault.

#include "common/model/entities/tvk_connect_account_base.h"

#include <QHash>
#include <QImage>
#include <QVariantMap>

namespace outside_names {
class Cuts;
}
namespace platform::store {
class ManagedObjectContext;
}

class TVKConnectAccount : public TVKConnectAccountBase {
public:
    using ContextPtr = std::shared_ptr<platform::store::ManagedObjectContext>;

    static inline const QString kPasswordService = QStringLiteral("TarvekReportDownloader");
    // The bundle image of an account without a picture of its own.
    static inline const QString kDefaultIconName = QStringLiteral("default_account_80");
    // The vendor number used when a report names none.
    static inline const QString kDefaultVendorIdentifier = QStringLiteral("DEFAULT");

    // --- Picture ---

    // The image made from iconData; the default picture when there are no bytes or
    // they form no image. Cached until iconData changes or the values are reloaded.
    QImage icon() const;
    // The default picture (null when the bundle lacks it).
    static QImage defaultIcon();
    // Stores the bytes as iconData and drops the cached icon.
    bool setIconData(const QByteArray& data, platform::Error* error = nullptr);

    // --- Password ---

    // The keychain account name of the password: the account's uuid.
    QString passwordStoreUsername() const;
    // The stored password; null when there is none or the keychain fails (logged:
    // "TVKConnectAccount couldn't get password. Error: …").
    QString password() const;
    // storeUsername with the current userName.
    bool setPassword(const QString& password, platform::Error* error = nullptr);
    // Stores the password (null as the empty text), replacing the stored one, then
    // takes the user name when it differs. When the keychain refuses, the failure is
    // logged ("TVKConnectAccount couldn't store password. Error: …"), answered as
    // false with the error, and neither the password nor the user name changes. An
    // account without uuid has no keychain item and cannot store one.
    bool storeUsername(const QString& userName, const QString& password, platform::Error* error = nullptr);

    // --- Files ---

    // The name of the account's folder under the report folders: its uuid. The name
    // becomes a path, so a uuid that is not a UUID (8-4-4-4-12 hexadecimal digits) gives
    // no name (logged) rather than a folder somewhere else.
    QString fileSystemPathComponent() const;
    // True for the 36-character 8-4-4-4-12 hexadecimal form (either case).
    static bool isValidUUID(const QString& text);

    // --- Sales and vendors ---

    // Moves lastSaleDate forward only: a null, equal or earlier date changes nothing.
    void updateLastSaleDate(const platform::Date& date);
    // The account-level last ad download date: none (the per-product dates exist beside it).
    platform::Date lastIAdDownloadDate() const { return platform::Date(); }
    // The account's vendor of the number, inserted (not saved) when the account has none.
    // A null or blank number stands for kDefaultVendorIdentifier; others are kept
    // untrimmed.
    std::shared_ptr<TVKVendor> findOrCreateVendorForAppleIdentifier(const QString& appleIdentifier);
    // Inserts a background request of the service id for this account (not saved).
    std::shared_ptr<TVKBackgroundRequest> scheduleBackgroundRequestWithId(qint64 requestId);

    // --- Unique name ---

    // The account's name made unique among the accounts of the active service account
    // (uniqueNamesForAccountsByIdWithContext), computed once and cached; the name
    // itself for an account outside that list.
    QString uniqueAccountName() const;
    void setUniqueAccountName(const QString& name);
    // uniqueAccountName as one safe folder name (kxf_safePathComponent; backups and
    // exports are filed under it).
    QString uniqueAccountFolderName() const;

    // --- Class operations ---

    // Finds the account of the uuid or inserts one attached to the active service
    // account; sets service id, name, user name and uuid; schedules the request listed
    // under the service id's decimal text; saves with the parent. An absent or invalid
    // uuid, or a save that fails, makes no account (logged) and answers null. The
    // names it cuts go to cuts, for the caller to tell once for its whole answer;
    // without cuts they are logged here.
    static std::shared_ptr<TVKConnectAccount> createOrUpdateAccountWithTarvekId(qint64 tarvekId, const QString& name,
                                                                                const QString& uuid, const QString& userName,
                                                                                const QVariantMap& requestsByTarvekAccountIds,
                                                                                const ContextPtr& context,
                                                                                outside_names::Cuts* cuts = nullptr);
    // The first account whose name equals the text without regard to case; null for
    // a null text or no match.
    static std::shared_ptr<TVKConnectAccount> findByName(const QString& name, const ContextPtr& context);
    // The same for userName.
    static std::shared_ptr<TVKConnectAccount> findByUserName(const QString& userName, const ContextPtr& context);
    // The account with exactly this uuid; null for a null text or no match.
    static std::shared_ptr<TVKConnectAccount> findByUUID(const QString& uuid, const ContextPtr& context);
    // For the accounts of the active service account (none without one): each
    // account's name, or for a later account of a name already given out the name
    // followed by "-n" (n = 2, 3, …), skipping any text another account already has,
    // so no two accounts share a unique name. An absent name counts as empty.
    static QHash<platform::store::ObjectId, QString> uniqueNamesForAccountsByIdWithContext(const ContextPtr& context);

    void didChangeValueForKey(const QString& key) override;

protected:
    TVKConnectAccount() = default;
    // A new account gets its own uuid (its name comes from the model's default).
    void awakeFromInsert() override;
    void awakeFromRefresh() override;
    void willTurnIntoFault() override;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;

private:
    mutable std::optional<QImage> m_icon;
    mutable QString m_uniqueAccountName;
};
