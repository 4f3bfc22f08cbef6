#pragma once
// The widgets of the first-launch window: one view per stage kind (sign-up, log-in,
// the accounts already in the store, a new store account, progress, get started),
// each 583 pixels wide, and the bar under them with the help button, the busy
// indicator and the Next button. Only layout: the controller binds them.
//
// Labels are drawn in the theme's text styles of their names (controlKeysToStyles);
// where the theme has none, in the window's own look. Every control has an
// accessible name.

#include <QHash>
#include <QString>

class QComboBox;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QWidget;
class TVKActivityIndicator;
class TVKTextField;

struct FirstLaunchViews {
    static constexpr int kContentWidth = 583;
    static constexpr int kContentHeight = 380;

    QWidget* containerView = nullptr;
    QWidget* signInView = nullptr;
    QWidget* loginView = nullptr;
    QWidget* itunesTQ2ConnectView = nullptr;
    QWidget* itunesConnectView = nullptr;
    QWidget* progressView = nullptr;
    QWidget* getStartedView = nullptr;

    // Sign-up.
    QLineEdit* signUpEmailField = nullptr;
    QLineEdit* signUpPasswordField = nullptr;
    QLineEdit* signUpConfirmField = nullptr;
    QComboBox* currencyList = nullptr;
    QTextBrowser* accountTextView = nullptr;
    QTextBrowser* tarvekPrivacyTextView = nullptr;
    // Log-in.
    QLineEdit* loginEmailField = nullptr;
    QLineEdit* loginPasswordField = nullptr;
    QPushButton* forgotPasswordButton = nullptr;
    QTextBrowser* accountLoginTextView = nullptr;
    // The accounts already in the store.
    QListWidget* previousAccountsList = nullptr;
    QTextBrowser* tq2connectAccountsPrivacyTextView = nullptr;
    // A new store account.
    QLineEdit* itcNameField = nullptr;
    QLineEdit* itcUserNameField = nullptr;
    QLineEdit* itcPasswordField = nullptr;
    QTextBrowser* connectAccountPrivacyTextView = nullptr;
    // Progress.
    TVKActivityIndicator* activityIndicator = nullptr;
    // The bar.
    QPushButton* helpButton = nullptr;
    QProgressBar* spinner = nullptr;
    QPushButton* nextButton = nullptr;

    // The styled labels by outlet name (the keys of controlKeysToStyles).
    QHash<QString, TVKTextField*> labels;

    // Builds every view into the window (the stage views hidden, in the container).
    static FirstLaunchViews build(QMainWindow* window);
    TVKTextField* label(const QString& name) const { return labels.value(name); }
};

namespace first_launch {
// An account link under a form: the text, then the link to the site's root page,
// centred, in "Helvetica Neue" at 12 points.
void fillAccountLink(QTextBrowser* view, const QString& text, const QString& link);
// The privacy note under a form, its policy, licence and help words linked to the site.
void fillPrivacyNote(QTextBrowser* view, bool forConnect);
}  // namespace first_launch
