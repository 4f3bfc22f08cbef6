#pragma once
// What the module container shows while the window has no account, or its account
// has no products: two lines saying what is missing and one button, which opens the
// account picker when an account is shown and the add-account sheet otherwise.
// Made once per main view; follows the window's account. Main thread only.

#include "desktop/shell/account_picker.h"

#include <QWidget>

class QLabel;
class SilkButton;

class TVKNoSelectionViewController : public QWidget, public TVKAccountPickerDelegate {
    Q_OBJECT
public:
    TVKNoSelectionViewController(const AppServices& services, const std::shared_ptr<TVKConnectAccount>& account,
                                 QWidget* parent = nullptr);

    std::shared_ptr<TVKConnectAccount> connectAccount() const { return m_account; }
    // Stores the account, gives the picker its context and updates the texts.
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);

    // The button: the picker with an account, the add-account sheet without.
    void switchOrAddAccounts();
    void switchAccounts();
    void createAccount();

    void accountPickerAccountSelected(TVKAccountPickerViewController* picker,
                                      const std::shared_ptr<TVKConnectAccount>& account) override;

    TVKAccountPickerViewController* accountPickerController() const { return m_picker; }
    QLabel* mainMessageLabel() const { return m_mainLabel; }
    QLabel* secondaryMessageLabel() const { return m_secondaryLabel; }
    SilkButton* accountButton() const { return m_button; }

private:
    void updateText();

    AppServices m_services;
    std::shared_ptr<TVKConnectAccount> m_account;
    TVKAccountPickerViewController* m_picker;
    QLabel* m_mainLabel;
    QLabel* m_secondaryLabel;
    SilkButton* m_button;
};
