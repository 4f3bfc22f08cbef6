// The preferences window: the General tab, and the Accounts tab with its first
// account selected. Nothing is chosen, so the data folder's settings stay as they are.
#include "tools/screen_gallery/gallery_preferences.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/preferences/preferences_accounts_tab.h"
#include "desktop/dialogs/preferences/preferences_controller.h"
#include "desktop/dialogs/preferences/preferences_sheets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Runs the event loop for at least 80 ms before rendering the panel, so that a tab change or a new
// selection has been laid out and painted.
QImage grabPanel(QWidget* panel) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 80) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return panel->grab().toImage();
}

}  // namespace

void addPreferencesShots(gallery_common::GalleryWriter& writer, TarvekDocument& document) {
    PreferencesEnvironment environment;
    // A panel that resized over time on a tab change could be caught halfway by the 80 ms wait.
    environment.resizeMilliseconds = 0;
    // Reading gives the same fixed pair on every computer and writing does nothing, so the picture
    // does not depend on the machine's update settings and cannot change them.
    environment.readUpdateSwitches = [] { return preferences::UpdateSwitches{true, false}; };
    environment.writeUpdateSwitches = [](const preferences::UpdateSwitches&) {};
    AppServices services = document.services();
    // Cleared in this local copy before it goes to both the controller and the sheets; the
    // document's services keep their handlers.
    services.showSheet = nullptr;
    services.hideSheet = nullptr;
    KXPreferencesController preferences(services, environment, makeStandardPreferencesSheets(services));
    preferences.showWindow();
    writer.addImage("preferences", "general", "the General tab", grabPanel(preferences.panel()));

    preferences.selectTab(KXPreferencesController::AccountsTab);
    PreferencesAccountsTab* tab = preferences.accountsTab();
    // Calling first() on an empty list is not allowed, so without accounts the tab is pictured
    // with no selection made here.
    if (!tab->accounts().isEmpty()) tab->selectAccount(tab->accounts().first());
    writer.addImage("preferences", "accounts", "the Accounts tab, the first account selected", grabPanel(preferences.panel()));
    preferences.hideWindow();
}
