/*
 * Holds the decisions of the first-launch flow as free functions that keep no state between calls,
 * apart from one constant style table. Stage order and the Next rule depend on nothing but their
 * arguments, and the failure texts are picked from the JSON errors the service returned. For
 * linking store accounts, newEntries selects what has to go up, needsCredentials tells which of
 * those must be asked about, and answeredEntry builds the entry from the reply. Storing the
 * service account's credentials is the one operation with a side effect, and it trusts what it
 * reads back over what the store call reports.
 */
#include "desktop/dialogs/first_launch/first_launch_rules.h"

#include "desktop/dialogs/sign_in/login_sheet.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/foundation/error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace first_launch {

// No stage has the number 6, so 5 goes to 7, while 3 goes to 4. Log-in (8) must be left by naming
// a target, because this would return 9.
int followingStage(int stage) { return stage == kDownloadStage ? kGetStartedStage : stage + 1; }

bool nextEnabled(int stage, const FormValues& form) {
    // Comes before the per-stage rules: while a request has Next disabled, even a completely
    // filled form does not enable it.
    if (form.disableNextButton) return false;
    switch (stage) {
        case kSignUpStage:
            return !form.email.isEmpty() && !form.password.isEmpty() && form.password == form.confirmPassword;
        // No form value can enable Next here; the upgrade stage has to be left by code.
        case kUpgradeStage:
            return false;
        case kAddAccountStage:
            return !form.accountName.isEmpty() && !form.appleId.isEmpty() && !form.accountPassword.isEmpty();
        case kLogInStage:
            return !form.email.isEmpty() && !form.password.isEmpty();
        default:
            return true;
    }
}

// Nothing is put between site name and path, so the path must bring its own leading slash.
QUrl sitePage(const QString& path, bool secure, const QString& fragment) {
    QUrl url(
        QStringLiteral("%1://%2%3").arg(secure ? QStringLiteral("https") : QStringLiteral("http"), login_sheet::kSiteName, path));
    if (!fragment.isEmpty()) url.setFragment(fragment);
    return url;
}

// Null, numbers and booleans count as no errors, as do an empty object, array or string. An answer
// without content therefore leads callers to the connection text.
bool hasErrors(const QJsonValue& errors) {
    if (errors.isObject()) return !errors.toObject().isEmpty();
    if (errors.isArray()) return !errors.toArray().isEmpty();
    if (errors.isString()) return !errors.toString().isEmpty();
    return false;
}

QString signUpErrorText(const QJsonValue& errors) {
    // A value that is not an object converts to an empty one and ends at the general text. If both
    // fields were refused, the e-mail text wins.
    const QJsonObject fields = errors.toObject();
    if (fields.contains(QStringLiteral("email")))
        return QStringLiteral("That email is invalid or already belongs to an existing account.");
    if (fields.contains(QStringLiteral("password"))) return QStringLiteral("Passwords must be between 8 and 128 characters.");
    return QStringLiteral("We couldn't create your account. Please contact ") + TVKDocument::kSupportAddress +
           QStringLiteral(".");
}

QString signUpFailureText(const QJsonValue& errors) {
    // For example, an object with a "password" key gives the password rule, a non-empty string
    // gives the general text, and null gives the connection text.
    return hasErrors(errors) ? signUpErrorText(errors) : login_sheet::unreachableText();
}

QString addAccountFailureText(const QJsonValue& errors) {
    if (hasErrors(errors))
        return QStringLiteral("We couldn't verify your Connect info. Please double check your Apple ID and password.");
    return login_sheet::unreachableText();
}

QString syncFailureText() {
    return QStringLiteral("Syncing failed for an unknown reason. Please contact ") + TVKDocument::kSupportAddress +
           QStringLiteral(" or click Retry.");
}

// The sentence is ours: nothing is made active when the keychain does not keep the password.
QString keychainFailureText() {
    return QStringLiteral("Your password could not be kept in the keychain. Please contact ") + TVKDocument::kSupportAddress +
           QStringLiteral(".");
}

QString syncingMessage() {
    return QStringLiteral("Syncing Connect Accounts with ") + login_sheet::kSiteName + QStringLiteral(" over secure connection");
}

QString privacyNote(bool forConnect) {
    const QString stored = QStringLiteral(
        "Your info will be stored securely on our servers in accordance with our privacy policy and license terms.");
    if (!forConnect) return stored;
    return QStringLiteral("We recommend using iTunes Connect accounts which have only financial access. Learn more.") +
           QLatin1Char('\n') + stored;
}

// The site's name reads as an address ("tarvek.app"), so it closes the sentence rather
// than standing before "account" behind an article.
QString signUpAccountText() { return QStringLiteral("Already have an account at ") + login_sheet::kSiteName + u'?'; }

QString logInAccountText() { return QStringLiteral("Don't have an account at ") + login_sheet::kSiteName + u'?'; }

const QHash<QString, QString>& controlKeysToStyles() {
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QHash<QString, QString> table = [] {
        const QString label = QStringLiteral("gettingStartedLabel");
        const QString title = QStringLiteral("gettingStartedTitle");
        const QString description = QStringLiteral("gettingStartedDescription");
        const QString error = QStringLiteral("gettingStartedErrorLabel");
        return QHash<QString, QString>{
            {QStringLiteral("accountNameLabel"), label},
            {QStringLiteral("tarvekViewTitle"), title},
            {QStringLiteral("tarvekViewDescription"), description},
            {QStringLiteral("tarvekViewCreatePasswordLabel"), label},
            {QStringLiteral("tarvekViewConfirmPasswordLabel"), label},
            {QStringLiteral("tarvekViewPreferredCurrencyLabel"), label},
            {QStringLiteral("tarvekViewErrorLabel"), error},
            {QStringLiteral("loginViewTitle"), title},
            {QStringLiteral("loginViewDescription"), description},
            {QStringLiteral("loginViewEmailLabel"), label},
            {QStringLiteral("loginViewPasswordLabel"), label},
            {QStringLiteral("loginViewErrorLabel"), error},
            {QStringLiteral("progressTextField"), QStringLiteral("gettingStartedProgressTitle")},
            {QStringLiteral("progressMessageTextField"), QStringLiteral("gettingStartedProgressMessage")},
            {QStringLiteral("connectAccountTitle"), title},
            {QStringLiteral("connectAccountDescription"), description},
            {QStringLiteral("connectAccountNameLabel"), label},
            {QStringLiteral("connectAccountAppleIdLabel"), label},
            {QStringLiteral("connectAccountPasswordLabel"), label},
            {QStringLiteral("connectAccountErrorLabel"), error},
            {QStringLiteral("tq2connectAccountsTitle"), title},
            {QStringLiteral("tq2connectAccountsDescription"), description},
            {QStringLiteral("getStartedTitle"), QStringLiteral("getStartedTitle")},
            {QStringLiteral("getStartedDescription"), QStringLiteral("getStartedDescription")},
        };
    }();
    return table;
}

// With local uuids a, b, c and remote b, the result is a, c. Repeated local entries are all kept.
// An entry without a uuid counts as the empty string, so it is left out if a remote entry lacks
// one too.
QVariantList newEntries(const QVariantList& local, const QVariantList& remote) {
    QSet<QString> known;
    for (const QVariant& entry : remote) known.insert(entry.toMap().value(QStringLiteral("uuid")).toString());
    QVariantList out;
    for (const QVariant& entry : local)
        if (!known.contains(entry.toMap().value(QStringLiteral("uuid")).toString())) out.append(entry);
    return out;
}

bool needsCredentials(const QVariantMap& entry) {
    // One missing half is enough: an entry with an Apple ID but no password still has to be asked
    // about.
    return entry.value(QStringLiteral("username")).toString().isEmpty() ||
           entry.value(QStringLiteral("password")).toString().isEmpty();
}

QVariantMap answeredEntry(const QVariantMap& entry, bool confirmed, const QString& userName, const QString& password) {
    // Built afresh, not copied, so after a cancelled sheet an Apple ID the entry already had is
    // dropped as well.
    QVariantMap out{{QStringLiteral("name"), entry.value(QStringLiteral("name"))},
                    {QStringLiteral("uuid"), entry.value(QStringLiteral("uuid"))}};
    if (confirmed) {
        out.insert(QStringLiteral("username"), userName);
        out.insert(QStringLiteral("password"), password);
    }
    return out;
}

// Compares, stores if needed, and compares again. With tries = 3 and no match there are three
// stores and four comparisons, the last one in the return. With tries = 0 it only compares.
bool storeCredentialsVerified(const std::shared_ptr<TVKTarvekAccount>& account, const QString& email, const QString& password,
                              int tries, platform::Error* error) {
    if (!account) return false;
    const auto matches = [&] { return account->email() == email && account->tarvekPassword() == password; };
    for (int attempt = 0; attempt < tries && !matches(); ++attempt) {
        platform::Error failure;
        // The error of an early try stays in *error even if a later try succeeds, so callers must
        // go by the return value. It also stays untouched when storing reports success but the
        // values still differ.
        if (!account->storeEmail(email, password, &failure) && error) *error = failure;
    }
    return matches();
}

}  // namespace first_launch
