#pragma once
// The account picker: a button with the account's picture opens a pop-over that
// lists the connect accounts of the signed-in service account by name; choosing one
// closes the pop-over and tells the delegate, which asks the document to show that
// account in its window. The pop-over also leads to adding an account and to the
// account settings. The main view and the no-account placeholder each own one.
// Main thread only.

#include "desktop/shell/app_services.h"

#include "desktop/kit/popover.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QListWidget;
class QPushButton;
class TVKConnectAccount;
class TVKAccountPickerViewController;

class TVKAccountPickerDelegate {
public:
    virtual ~TVKAccountPickerDelegate() = default;
    virtual void accountPickerAccountSelected(TVKAccountPickerViewController* picker,
                                              const std::shared_ptr<TVKConnectAccount>& account) = 0;
};

// The button that opens the pop-over: the 32 × 32 picture with rounded corners under
// a soft shadow, and the drop-down arrow below it unless hidden.
class TVKAccountButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kImageSide = 32;

    explicit TVKAccountButton(QWidget* parent = nullptr);

    // The picture set, else "default_account_36".
    QImage accountImage() const;
    void setAccountImage(const QImage& image);
    bool hideDropDown() const { return m_hideDropDown; }
    void setHideDropDown(bool hide);
    // The picture's rectangle: centred, made whole.
    QRect imageRect() const;

    QSize sizeHint() const override { return {72, 60}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_hideDropDown = false;
};

class TVKAccountPickerViewController : public QObject {
    Q_OBJECT
public:
    explicit TVKAccountPickerViewController(const AppServices& services, QObject* parent = nullptr);
    ~TVKAccountPickerViewController() override;

    // The owner window's context, where the list's accounts are read.
    ManagedObjectContextPtr managedObjectContext() const { return m_context; }
    void setManagedObjectContext(const ManagedObjectContextPtr& context) { m_context = context; }
    // Not owned.
    void setDelegate(TVKAccountPickerDelegate* delegate) { m_delegate = delegate; }
    // The button whose arrow hides while the pop-over is open (may be none).
    QAbstractButton* showPopoverButton() const { return m_button; }
    void setShowPopoverButton(QAbstractButton* button);

    // The account its window shows: its row is the one marked when the pop-over opens.
    void setShownAccount(const std::shared_ptr<TVKConnectAccount>& account) { m_shownAccount = account; }

    // Opens the pop-over below the sender (the button when none is given).
    void showPopover(QWidget* sender = nullptr);
    void closePopover();
    bool isPopoverShown() const;
    // Close the pop-over and ask the document for the add-account sheet / the settings.
    void addAccount();
    void configureAccounts();

    // The list's content: the accounts of the active service account in literal
    // (code-point) order of their names; empty without an active service account.
    const QList<std::shared_ptr<TVKConnectAccount>>& accounts() const { return m_accounts; }
    static QList<std::shared_ptr<TVKConnectAccount>> sortedAccounts(QList<std::shared_ptr<TVKConnectAccount>> accounts);

    // The pop-over and its parts (made on first opening).
    TVKPopover* popover() const { return m_popover; }
    QListWidget* accountTable() const { return m_table; }
    QPushButton* addAccountButton() const { return m_addButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }

    bool downloadInProgress() const;

signals:
    void downloadInProgressChanged(bool downloading);

private:
    void makePopover(QWidget* anchor);
    void popoverWillShow();
    void popoverDidClose();
    void tableViewSelectionDidChange();

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    TVKAccountPickerDelegate* m_delegate = nullptr;
    QPointer<QAbstractButton> m_button;
    QPointer<TVKPopover> m_popover;
    QListWidget* m_table = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QList<std::shared_ptr<TVKConnectAccount>> m_accounts;
    std::weak_ptr<TVKConnectAccount> m_shownAccount;
    bool m_filling = false;
};
