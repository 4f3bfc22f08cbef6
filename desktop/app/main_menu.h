#pragma once
// The application's main menu: one set of menus and actions, shown in the menu bar
// of every account window. Each action stands for a command; whether it is enabled
// is asked of a validator whenever a menu opens and whenever refresh() is called
// (the download flag, the windows or a window's menu state changed). Main thread.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

class QAction;
class QMenu;
class QMenuBar;

enum class MenuCommand {
    // The application delegate's.
    ShowAboutPanel,
    ShowPreferences,
    Terminate,
    CreateAccountWindow,
    OpenSupportPage,
    OpenTwitterPage,
    OpenFacebookPage,
    // The document's.
    ImportDataFromFiles,
    ShowExportDialog,
    DownloadAll,
    DownloadReports,
    DownloadRankings,
    DownloadReviews,
    ReloadReports,
    UpdateIconsAndCategories,
    BackupReports,
    ManageAccounts,
    ShowAddAccountDialog,
    SetVendorIds,
    SetEndDateToToday,
    // The debug menu's.
    ShowFirstLaunch,
    SetStylePath,
    ReloadTheme,
    ServerEnvironmentDevelopment,
    ServerEnvironmentStaging,
    ServerEnvironmentProduction,
    SendImportComplete,
};

class MainMenu : public QObject {
    Q_OBJECT
public:
    using Validator = std::function<bool(MenuCommand)>;
    using Performer = std::function<void(MenuCommand)>;

    // The debug menu is made only when asked for.
    MainMenu(Validator validate, Performer perform, bool withDebugMenu, QObject* parent = nullptr);
    ~MainMenu() override;

    // A new menu bar holding the shared menus; the caller's window owns it.
    QMenuBar* makeMenuBar() const;
    const QList<QMenu*>& menus() const { return m_menus; }

    QAction* action(MenuCommand command) const;
    // The command's selector-like name, e.g. "downloadAll:" (the action's object name).
    static QString selectorName(MenuCommand command);

    // Asks the validator for every action.
    void refresh();
    // The server environment item that carries the check mark (by title; none for a
    // title of no item).
    void setCheckedServerEnvironment(const QString& title);

private:
    QMenu* addMenu(const QString& title);
    QAction* add(QMenu* menu, MenuCommand command, const QString& title, const QString& shortcut = QString());

    Validator m_validate;
    Performer m_perform;
    QList<QMenu*> m_menus;
    std::map<MenuCommand, QAction*> m_actions;
};
