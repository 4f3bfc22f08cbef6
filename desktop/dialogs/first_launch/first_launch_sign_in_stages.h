#pragma once
// The first-launch stages that bind the service account: sign-up (stage 0, with the
// currency menu) and log-in (stage 8). Either ends with the answer's account kept as
// the only active one, its e-mail on the account and its password in the keychain;
// a failure shows its text under the form and leaves the window on the stage.
// Owned by the window's controller, which it drives through its public face. Main thread.

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

class CurrencyConverter;
class QWidget;
class TVKFirstLaunchWindowController;

class FirstLaunchSignInStages : public QObject {
public:
    explicit FirstLaunchSignInStages(TVKFirstLaunchWindowController& window);
    ~FirstLaunchSignInStages() override;

    // Reads the currencies from the application's settings; once, when the window first shows.
    void awake();

    // Stage 0: moves on when the active account is signed in already (null), else the form.
    QWidget* setupSignUp();
    // The sign-up form as its setup leaves it, whatever the account (the screen gallery).
    QWidget* previewSignUp();
    void signUp();

    // Stage 8.
    QWidget* setupLogIn();
    void logIn();
    void forgotPassword();

    // How many store accounts the service listed for the account just signed in.
    quint64 previousConnectAccountCount() const { return m_previousConnectAccountCount; }

private:
    void fillSignUpForm();
    void fillCurrencyMenu();
    void keepServiceAccount(const QJsonObject& answer, std::function<void(bool ok)> callback);

    TVKFirstLaunchWindowController& m_window;
    std::unique_ptr<CurrencyConverter> m_currencyConverter;
    bool m_currencyMenuFilled = false;
    quint64 m_previousConnectAccountCount = 0;
};
