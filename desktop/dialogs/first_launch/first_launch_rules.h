#pragma once
// What the first-launch window decides without widgets: its stages and their order,
// when Next is enabled, the texts it shows, the text styles of its labels, the entries
// it exchanges with the service while linking store accounts, and keeping the service
// account's password in the keychain.

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class TVKTarvekAccount;

namespace platform {
class Error;
}

namespace first_launch {

enum Stage : int {
    kSignUpStage = 0,
    kUpgradeStage = 1,
    kPreviousAccountsStage = 2,
    kSyncStage = 3,
    kAddAccountStage = 4,
    kDownloadStage = 5,
    kGetStartedStage = 7,
    kLogInStage = 8,
};

// 5 is followed by 7; any other stage by the next number.
int followingStage(int stage);

struct FormValues {
    QString email, password, confirmPassword;
    QString accountName, appleId, accountPassword;
    bool disableNextButton = false;
};
bool nextEnabled(int stage, const FormValues& form);

// A page of the service's web site: http unless secure, with the fragment when given.
QUrl sitePage(const QString& path, bool secure = false, const QString& fragment = QString());

// --- Texts ---
// A refused sign-up: the refused field's text (e-mail first), else the general one.
QString signUpErrorText(const QJsonValue& errors);
// The failure of a sign-up: the refusal's text when the service named errors, else
// the connection text.
QString signUpFailureText(const QJsonValue& errors);
QString addAccountFailureText(const QJsonValue& errors);
QString syncFailureText();
QString keychainFailureText();
QString syncingMessage();
// The privacy note, with the connect sentence for the store-account pages.
QString privacyNote(bool forConnect);
// The account links under the sign-up and log-in forms.
QString signUpAccountText();  // "Already have an account at …?"
QString logInAccountText();  // "Don't have an account at …?"
// Whether a service answer carries a non-empty errors collection.
bool hasErrors(const QJsonValue& errors);

// The labels' names and their theme text styles, made once.
const QHash<QString, QString>& controlKeysToStyles();

// --- Store-account entries exchanged with the service ---
// The local entries not on the service (by "uuid"), in local order.
QVariantList newEntries(const QVariantList& local, const QVariantList& remote);
// An entry that has both its Apple ID and password goes up as it is.
bool needsCredentials(const QVariantMap& entry);
// What a sheet's end turns the entry into: name and uuid, plus the typed Apple ID
// and password when the user confirmed.
QVariantMap answeredEntry(const QVariantMap& entry, bool confirmed, const QString& userName, const QString& password);

// --- The service account's password ---
// How often the e-mail and password are stored before giving up.
inline constexpr int kCredentialStoreTries = 3;
// Stores the e-mail on the account and the password in the keychain until both read
// back as given, at most `tries` times; nothing is stored when they already match.
// NO when they still differ (the keychain's error in *error when it gave one).
// On the account's context's queue.
bool storeCredentialsVerified(const std::shared_ptr<TVKTarvekAccount>& account, const QString& email, const QString& password,
                              int tries, platform::Error* error = nullptr);

}  // namespace first_launch
