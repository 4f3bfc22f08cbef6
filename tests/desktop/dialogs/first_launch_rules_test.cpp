// What the first-launch window decides without its widgets: Next by stage, the texts
// word for word, and how the service account's password reaches the keychain.
#include "desktop/dialogs/first_launch/first_launch_rules.h"

#include "common/model/tvk_tarvek_account.h"

#include "first_launch_test_support.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace first_launch;

// Checks nextEnabled() form by form. The first three values of a form are the e-mail, the password
// and its repeat; the next three belong to adding an account.
TEST(FirstLaunchRules, NextIsEnabledByTheStagesForm) {
    const FormValues signUp{"a@b.c", "pw", "pw", {}, {}, {}, false};
    const FormValues mismatch{"a@b.c", "pw", "pW", {}, {}, {}, false};
    const FormValues noEmail{"", "pw", "pw", {}, {}, {}, false};
    const FormValues account{{}, {}, {}, "Main", "dev@x", "pw", false};
    const FormValues noAccountPassword{{}, {}, {}, "Main", "dev@x", "", false};
    // A copy of a form that passes, so only the flag can be what turns Next off.
    FormValues busy = signUp;
    busy.disableNextButton = true;
    struct Case {
        int stage;
        FormValues form;
        bool enabled;
    };
    // The same form can pass at one stage and fail at another: mismatch is refused at sign-up,
    // where the repeat counts, and accepted at log-in, where it does not. The last row shows that
    // the flag also wins at a stage that asks for no input.
    const Case cases[] = {
        {kSignUpStage, signUp, true},
        {kSignUpStage, mismatch, false},
        {kSignUpStage, noEmail, false},
        {kSignUpStage, busy, false},
        {kLogInStage, mismatch, true},
        {kLogInStage, noEmail, false},
        {kUpgradeStage, signUp, false},
        {kAddAccountStage, account, true},
        {kAddAccountStage, noAccountPassword, false},
        {kPreviousAccountsStage, {}, true},
        {kSyncStage, {}, true},
        {kGetStartedStage, {}, true},
        {kGetStartedStage, busy, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextEnabled(c.stage, c.form), c.enabled) << "stage " << c.stage << " " << c.form.email.toStdString();
    // The steps are not simply plus one: 5 goes straight to 7.
    const QList<QPair<int, int>> order = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 7}};
    for (const auto& [stage, next] : order) EXPECT_EQ(followingStage(stage), next);
}

TEST(FirstLaunchRules, TextsByErrorAndPageAreWordForWord) {
    const QString emailText = "That email is invalid or already belongs to an existing account.";
    const QString passwordText = "Passwords must be between 8 and 128 characters.";
    const QString general = "We couldn't create your account. Please contact support@tarvek.app.";
    const QString connect = "Could not connect to tarvek.app. Please contact support@tarvek.app.";
    // The keys decide and not the values, which may be a list or a string. With both email and
    // password present the e-mail text wins. Errors under neither key, or in an array, give the
    // general text, and an empty object or null is taken as no connection.
    const QList<QPair<QJsonValue, QString>> signUps = {
        {QJsonObject{{"email", QJsonArray{"taken"}}, {"password", QJsonArray{"short"}}}, emailText},
        {QJsonObject{{"email", "x"}}, emailText},
        {QJsonObject{{"password", "x"}}, passwordText},
        {QJsonObject{{"base", "x"}}, general},
        {QJsonArray{"not signed in"}, general},
        {QJsonObject{}, connect},
        {QJsonValue(), connect},
    };
    for (const auto& [errors, text] : signUps) EXPECT_EQ(signUpFailureText(errors), text) << text.toStdString();

    EXPECT_EQ(addAccountFailureText(QJsonObject{{"username", "x"}}),
              "We couldn't verify your Connect info. Please double check your Apple ID and password.");
    // A null answer gives the same connection text as at sign-up.
    EXPECT_EQ(addAccountFailureText(QJsonValue()), connect);
    EXPECT_EQ(syncFailureText(), "Syncing failed for an unknown reason. Please contact support@tarvek.app or click Retry.");
    EXPECT_EQ(syncingMessage(), "Syncing Connect Accounts with tarvek.app over secure connection");
    EXPECT_EQ(signUpAccountText(), "Already have an account at tarvek.app?");
    EXPECT_EQ(logInAccountText(), "Don't have an account at tarvek.app?");
    // Part of both notes: privacyNote(true) puts its advice on a line before this text and leaves
    // the text itself unchanged.
    const QString stored =
        "Your info will be stored securely on our servers in accordance with our privacy policy and license terms.";
    EXPECT_EQ(privacyNote(false), stored);
    EXPECT_EQ(privacyNote(true),
              "We recommend using iTunes Connect accounts which have only financial access. Learn more.\n" + stored);
}

TEST(FirstLaunchRules, EntriesToUploadAndWhatASheetsEndMakesOfThem) {
    // Three degrees of completeness: a has user name and password, b lacks the password, c lacks
    // the user name. Either gap makes needsCredentials() true.
    const QVariantMap a{{"name", "A"}, {"uuid", "1"}, {"username", "a@x"}, {"password", "pa"}};
    const QVariantMap b{{"name", "B"}, {"uuid", "2"}, {"username", "b@x"}};
    const QVariantMap c{{"name", "C"}, {"uuid", "3"}, {"password", "pc"}};
    // Entries are matched by uuid alone: b is dropped because "2" is already known, although the
    // known entry carries no name. The others keep their order.
    const QVariantList fresh = newEntries({a, b, c}, {QVariantMap{{"uuid", "2"}, {"id", 9}}});
    ASSERT_EQ(fresh.size(), 2);
    EXPECT_EQ(fresh.at(0).toMap().value("name"), "A");
    EXPECT_EQ(fresh.at(1).toMap().value("name"), "C");
    EXPECT_FALSE(needsCredentials(a));
    EXPECT_TRUE(needsCredentials(b));
    EXPECT_TRUE(needsCredentials(c));
    // An unanswered sheet strips the entry down to name and uuid; even the password "pc" that c
    // came with is gone, and the typed values are ignored.
    EXPECT_EQ(answeredEntry(c, false, "typed", "pw"), (QVariantMap{{"name", "C"}, {"uuid", "3"}}));
    // An accepted sheet adds the typed user name and puts "pw" in place of "pc".
    EXPECT_EQ(answeredEntry(c, true, "typed", "pw"),
              (QVariantMap{{"name", "C"}, {"uuid", "3"}, {"username", "typed"}, {"password", "pw"}}));
}

// The password in the keychain is replaced only when it differs; a keychain that
// never keeps what it is given is tried a bounded number of times.
using FirstLaunchKeychain = first_launch_test::FirstLaunchTest;

// Runs storeCredentialsVerified() against a keychain with known content and compares its result
// with the number of writes it took.
TEST_F(FirstLaunchKeychain, CredentialsAreStoredOnlyWhenTheyDifferAndRetriesAreBounded) {
    struct Case {
        const char* name;
        QString storedEmail, storedPassword, email, password;
        bool lying;
        int stores;
        bool kept;
    };
    // Equal credentials cost no write, and a change in either the e-mail or the password costs
    // one. In the last row "pw two" is kept as "pw two~", so reading it back fails each time until
    // the tries are used up and the result is false.
    const Case cases[] = {
        {"same", "me@x", "pw one", "me@x", "pw one", false, 0, true},
        {"other password", "me@x", "pw one", "me@x", "pw two", false, 1, true},
        {"other e-mail", "me@x", "pw one", "you@x", "pw one", false, 1, true},
        {"nothing stored", "", "", "me@x", "pw one", false, 1, true},
        {"keychain lies", "me@x", "pw one", "me@x", "pw two", true, kCredentialStoreTries, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The keychain is shared by the rows and lies outside the context that is rolled back, so
        // it has to be emptied separately.
        keychain->clear();
        root->performAndWait([&] {
            auto account = TVKTarvekAccount::sharedAccountForContext(root, QStringLiteral("9,k"), QStringLiteral("dg"));
            ASSERT_TRUE(account);
            // An empty e-mail in the row means that the account starts with no credentials.
            if (!c.storedEmail.isEmpty()) {
                ASSERT_TRUE(account->storeEmail(c.storedEmail, c.storedPassword));
            }
            // Reset after the preparing storeEmail(), whose write must not be counted and must be
            // kept truthfully even in the lying row.
            keychain->stores = 0;
            keychain->lying = c.lying;
            EXPECT_EQ(storeCredentialsVerified(account, c.email, c.password, kCredentialStoreTries), c.kept);
            EXPECT_EQ(keychain->stores.load(), c.stores);
            // Skipped for the lying row, where what is kept differs from what was asked for.
            if (c.kept) {
                EXPECT_EQ(account->tarvekPassword(), c.password);
            }
            // Drops the unsaved account, so the next row starts from the same root.
            root->rollback();
        });
    }
}

}  // namespace
