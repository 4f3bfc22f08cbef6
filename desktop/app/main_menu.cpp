#include "desktop/app/main_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

struct Entry {
    MenuCommand command;
    const char* selector;
};

// The names the commands answer to; tests and the accessibility tree find actions by them.
constexpr Entry kSelectors[] = {
    {MenuCommand::ShowAboutPanel, "showAboutPanel:"},
    {MenuCommand::ShowPreferences, "showPreferences:"},
    {MenuCommand::Terminate, "terminate:"},
    {MenuCommand::CreateAccountWindow, "createAccountWindow:"},
    {MenuCommand::OpenSupportPage, "openSupportPage:"},
    {MenuCommand::OpenTwitterPage, "openTwitterPage:"},
    {MenuCommand::OpenFacebookPage, "openFacebookPage:"},
    {MenuCommand::ImportDataFromFiles, "importDataFromFiles:"},
    {MenuCommand::ShowExportDialog, "showExportDialog:"},
    {MenuCommand::DownloadAll, "downloadAll:"},
    {MenuCommand::DownloadReports, "downloadReports:"},
    {MenuCommand::DownloadRankings, "downloadRankings:"},
    {MenuCommand::DownloadReviews, "downloadReviews:"},
    {MenuCommand::ReloadReports, "reloadReports:"},
    {MenuCommand::UpdateIconsAndCategories, "updateIconsAndCategories:"},
    {MenuCommand::BackupReports, "backupReports:"},
    {MenuCommand::ManageAccounts, "manageAccounts:"},
    {MenuCommand::ShowAddAccountDialog, "showAddAccountDialog:"},
    {MenuCommand::SetVendorIds, "setVendorIds:"},
    {MenuCommand::SetEndDateToToday, "setEndDateToToday:"},
    {MenuCommand::ShowFirstLaunch, "showFirstLaunch:"},
    {MenuCommand::SetStylePath, "setStylePath:"},
    {MenuCommand::ReloadTheme, "reloadTheme:"},
    {MenuCommand::ServerEnvironmentDevelopment, "setServerEnvironment:development"},
    {MenuCommand::ServerEnvironmentStaging, "setServerEnvironment:staging"},
    {MenuCommand::ServerEnvironmentProduction, "setServerEnvironment:production"},
    {MenuCommand::SendImportComplete, "sendImportComplete:"},
};

}  // namespace

MainMenu::MainMenu(Validator validate, Performer perform, bool withDebugMenu, QObject* parent)
    : QObject(parent), m_validate(std::move(validate)), m_perform(std::move(perform)) {
    QMenu* app = addMenu(tr("&Tarvek"));
    add(app, MenuCommand::ShowAboutPanel, tr("About Tarvek"));
    app->addSeparator();
    add(app, MenuCommand::ShowPreferences, tr("Preferences…"), QStringLiteral("Ctrl+,"));
    app->addSeparator();
    add(app, MenuCommand::Terminate, tr("Quit Tarvek"), QStringLiteral("Ctrl+Q"));

    QMenu* file = addMenu(tr("&File"));
    add(file, MenuCommand::CreateAccountWindow, tr("New Window"), QStringLiteral("Ctrl+N"));
    file->addSeparator();
    add(file, MenuCommand::ImportDataFromFiles, tr("Import Reports from Files…"), QStringLiteral("Ctrl+O"));
    add(file, MenuCommand::ShowExportDialog, tr("Export…"), QStringLiteral("Ctrl+E"));
    add(file, MenuCommand::BackupReports, tr("Back Up All Reports"));

    QMenu* data = addMenu(tr("&Download"));
    add(data, MenuCommand::DownloadAll, tr("Download All"), QStringLiteral("Ctrl+D"));
    add(data, MenuCommand::DownloadReports, tr("Download Reports"), QStringLiteral("Ctrl+Shift+D"));
    add(data, MenuCommand::DownloadRankings, tr("Download Rankings"), QStringLiteral("Ctrl+Alt+D"));
    add(data, MenuCommand::DownloadReviews, tr("Download Reviews"), QStringLiteral("Ctrl+Meta+D"));
    data->addSeparator();
    add(data, MenuCommand::ReloadReports, tr("Reload Reports"));
    add(data, MenuCommand::UpdateIconsAndCategories, tr("Update Icons and Categories"));

    QMenu* accounts = addMenu(tr("&Accounts"));
    add(accounts, MenuCommand::ShowAddAccountDialog, tr("Add Account…"));
    add(accounts, MenuCommand::ManageAccounts, tr("Manage Accounts…"));
    add(accounts, MenuCommand::SetVendorIds, tr("Vendor IDs…"));

    QMenu* view = addMenu(tr("&View"));
    add(view, MenuCommand::SetEndDateToToday, tr("Set End Date to Today"), QStringLiteral("Ctrl+T"));

    QMenu* help = addMenu(tr("&Help"));
    add(help, MenuCommand::OpenSupportPage, tr("Tarvek Support"));
    add(help, MenuCommand::OpenTwitterPage, tr("Tarvek on Twitter"));
    add(help, MenuCommand::OpenFacebookPage, tr("Tarvek on Facebook"));

    if (withDebugMenu) {
        QMenu* debug = addMenu(tr("Debug"));
        add(debug, MenuCommand::ShowFirstLaunch, tr("Show First Launch"));
        add(debug, MenuCommand::SetStylePath, tr("Set Style Path…"));
        add(debug, MenuCommand::ReloadTheme, tr("Reload Theme"));
        add(debug, MenuCommand::SendImportComplete, tr("Send Import Complete"));
        QMenu* environments = debug->addMenu(tr("Server Environment"));
        for (auto [command, title] : {std::pair{MenuCommand::ServerEnvironmentDevelopment, tr("Development")},
                                      std::pair{MenuCommand::ServerEnvironmentStaging, tr("Staging")},
                                      std::pair{MenuCommand::ServerEnvironmentProduction, tr("Production")}})
            add(environments, command, title)->setCheckable(true);
        connect(environments, &QMenu::aboutToShow, this, &MainMenu::refresh);
    }
    refresh();
}

MainMenu::~MainMenu() { qDeleteAll(m_menus); }

QMenu* MainMenu::addMenu(const QString& title) {
    auto* menu = new QMenu(title);
    menu->setAccessibleName(QString(title).remove(QLatin1Char('&')));
    connect(menu, &QMenu::aboutToShow, this, &MainMenu::refresh);
    m_menus.append(menu);
    return menu;
}

QAction* MainMenu::add(QMenu* menu, MenuCommand command, const QString& title, const QString& shortcut) {
    QAction* action = menu->addAction(title);
    action->setObjectName(selectorName(command));
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut));
        // The menus are shared by every window's menu bar.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(action, &QAction::triggered, this, [this, command] {
        // A shortcut can fire while the menu was not shown: ask again first.
        if (m_validate && !m_validate(command)) return;
        if (m_perform) m_perform(command);
    });
    m_actions[command] = action;
    return action;
}

QMenuBar* MainMenu::makeMenuBar() const {
    auto* bar = new QMenuBar;
    bar->setAccessibleName(tr("Main Menu"));
    for (QMenu* menu : m_menus) bar->addMenu(menu);
    return bar;
}

QAction* MainMenu::action(MenuCommand command) const {
    const auto found = m_actions.find(command);
    return found == m_actions.end() ? nullptr : found->second;
}

QString MainMenu::selectorName(MenuCommand command) {
    for (const Entry& entry : kSelectors)
        if (entry.command == command) return QString::fromLatin1(entry.selector);
    return {};
}

void MainMenu::refresh() {
    for (const auto& [command, action] : m_actions) action->setEnabled(!m_validate || m_validate(command));
}

void MainMenu::setCheckedServerEnvironment(const QString& title) {
    for (MenuCommand command : {MenuCommand::ServerEnvironmentDevelopment, MenuCommand::ServerEnvironmentStaging,
                                MenuCommand::ServerEnvironmentProduction})
        if (QAction* item = action(command)) item->setChecked(item->text() == title);
}
