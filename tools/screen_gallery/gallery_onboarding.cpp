// The first-launch window at every stage, without a service: each stage's view as its
// setup leaves it, plus the states a person meets (a refused form, a running and a
// failed progress page). Nothing is sent and nothing is saved.
#include "tools/screen_gallery/gallery_onboarding.h"

#include "tools/gallery_common/gallery_writer.h"

#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/first_launch/first_launch_rules.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMainWindow>
#include <QThread>

namespace {

// Renders the first-launch window into an image after running the event loop for at least
// settleMs. Queued layout, repaints and timers only take effect while events are processed, so a
// grab straight after a setter could show the previous state. The time is checked between passes,
// so the wait can run a little over.
QImage grab(TVKFirstLaunchWindowController& controller, int settleMs = 120) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < settleMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return controller.window()->grab().toImage();
}

}  // namespace

// One controller goes through all the stages in order, and what a step sets stays until a later
// step replaces it. Shots therefore depend on those before them: a new one must clear the texts it
// does not want to inherit.
void addOnboardingShots(gallery_common::GalleryWriter& writer, TarvekDocument& document) {
    using namespace first_launch;
    TVKFirstLaunchWindowController::Environment environment;
    // The services are copied into the environment, so clearing remotes below leaves the
    // document's own services untouched.
    environment.services = document.services();
    environment.services.remotes = nullptr;  // nothing leaves the gallery
    // With no slide, a new stage is in place at once; an animated change could still be under way
    // when the default 120 ms wait ends.
    environment.slideDurationMs = 0;
    TVKFirstLaunchWindowController controller(environment);
    // Has to be set before the window is first shown: Qt then lays it out and paints it as a
    // visible window without putting it on the screen.
    controller.window()->setAttribute(Qt::WA_DontShowOnScreen);
    const QString group = QStringLiteral("first_launch");

    controller.previewStage(kSignUpStage);
    writer.addImage(group, "sign_up", "sign-up: the empty form, Sign Up disabled", grab(controller));
    controller.setTqEmail(QStringLiteral("seller@example.com"));
    controller.setTqPassword(QStringLiteral("short"));
    controller.setTqConfirmPassword(QStringLiteral("short"));
    // The text is built from a reply keyed by the refused field, not typed in here, so the picture
    // follows the wording of signUpErrorText.
    controller.setTqErrorString(signUpErrorText(QJsonObject{{"password", "too short"}}));
    writer.addImage(group, "sign_up_refused", "sign-up: the service refused the password", grab(controller));

    // The error and the password are cleared but the e-mail is not, which is how the log-in page
    // comes to show it already filled in.
    controller.setTqErrorString(QString());
    controller.setTqPassword(QString());
    controller.previewStage(kLogInStage);
    writer.addImage(group, "log_in", "log-in: e-mail kept from the sign-up page", grab(controller));
    controller.setTqPassword(QStringLiteral("password"));
    controller.setTqErrorString(QStringLiteral("The username or password didn't match an account on tarvek.app."));
    writer.addImage(group, "log_in_refused", "log-in: a refused password", grab(controller));
    controller.setTqErrorString(QString());

    controller.previewStage(kUpgradeStage);
    // Title and message are set after previewStage, so the stage's own setup cannot overwrite
    // them.
    controller.setProgressTitle(QStringLiteral("Upgrading Your Data"));
    controller.setProgressMessage(QStringLiteral("Copying the accounts of the earlier version"));
    writer.addImage(group, "upgrade", "upgrade: the progress page while a plug-in works", grab(controller));

    controller.previewStage(kPreviousAccountsStage);
    writer.addImage(group, "previous_accounts", "the store accounts already on this computer", grab(controller));

    controller.previewStage(kSyncStage);
    controller.setDisableNextButton(true);
    controller.setProgressTitle(QStringLiteral("Syncing Connect Accounts"));
    controller.setProgressMessage(syncingMessage());
    writer.addImage(group, "sync", "sync: running, Next disabled", grab(controller));
    // Still the sync stage: the failed state is made by changing the running one. The bar gets no
    // value, and Next, disabled for the running shot, must be enabled again to be pictured as a
    // usable Retry.
    controller.setBar(false, std::nullopt);
    controller.setProgressMessage(syncFailureText());
    controller.setNextButtonTitle(QStringLiteral("Retry"));
    controller.setDisableNextButton(false);
    writer.addImage(group, "sync_failed", "sync: failed, Retry", grab(controller));

    controller.previewStage(kAddAccountStage);
    writer.addImage(group, "add_account", "a new store account: the empty form", grab(controller));
    controller.setItcName(QStringLiteral("My Shop"));
    controller.setItcUserName(QStringLiteral("shop@example.com"));
    controller.setItcPassword(QStringLiteral("password"));
    controller.setTqErrorString(addAccountFailureText(QJsonObject{{"username", "refused"}}));
    writer.addImage(group, "add_account_refused", "a new store account: the service could not verify it", grab(controller));
    controller.setTqErrorString(QString());

    controller.previewStage(kDownloadStage);
    controller.setProgressTitle(QStringLiteral("Downloading Reports"));
    controller.setProgressMessage(QStringLiteral("Downloading 3 of 8 reports"));
    // The bar's value is a fraction set by hand: 0.4 is close to the 3 of 8 in the message
    // (0.375), but nothing links the two.
    controller.setBar(true, 0.4);
    // The bar moves to its value over a moment.
    writer.addImage(group, "download", "the first download, part way", grab(controller, 900));

    controller.previewStage(kGetStartedStage);
    writer.addImage(group, "get_started", "the closing page", grab(controller));
    // Alters the closing page already showing, without another previewStage; the call with true
    // then turns it into the full-disk variant.
    controller.previewFailedFirstDownload();
    writer.addImage(group, "get_started_failed", "the closing page after a first download with failed reports", grab(controller));
    controller.previewFailedFirstDownload(true);
    writer.addImage(group, "get_started_disk_full", "the closing page after a first download on a full disk", grab(controller));
    controller.window()->hide();
}
