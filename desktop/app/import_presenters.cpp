#include "desktop/app/import_presenters.h"

#include "desktop/dialogs/accounts/select_account_dialog.h"
#include "desktop/support/file_panels.h"
#include "common/framework/utilities/errors/error_extensions.h"

namespace desktop {

namespace {

// Carries the dialog's answer to the step; goes, with its dialog, once answered.
class StepAccountChoice : public KXSelectAccountDialogControllerDelegate {
public:
    explicit StepAccountChoice(std::shared_ptr<ImportFileStep> step) : m_step(std::move(step)) {}
    KXSelectAccountDialogController* dialog = nullptr;

    void accountSelected(const std::shared_ptr<TVKConnectAccount>& account) override {
        const auto step = m_step;
        done();
        step->accountSelected(account);
    }
    void noAccountSelected() override {
        const auto step = m_step;
        done();
        step->noAccountSelected();
    }

private:
    void done() {
        // The dialog is still on the stack that called us.
        if (dialog) dialog->deleteLater();
        delete this;
    }
    std::shared_ptr<ImportFileStep> m_step;
};

}  // namespace

ImportFileStep::Presenters importPresenters(const std::optional<DialogPresenter>& sheets) {
    ImportFileStep::Presenters presenters;
    presenters.chooseFiles = [](const QStringList& extensions, const QString& title,
                                std::function<void(const std::optional<QStringList>&)> answer) {
        kxf_browseFilesWithExtensions(extensions, title, /*allowsMultipleSelection=*/true, QString(), std::move(answer));
    };
    // Posted, so that it reaches the application delegate as every error for the user.
    presenters.presentError = [](const platform::Error& error) { kxf_post(error); };
    if (sheets) {
        presenters.chooseAccount = [sheets = *sheets](const std::shared_ptr<ImportFileStep>& step,
                                                      const platform::store::ObjectId& preselected,
                                                      const ManagedObjectContextPtr& context) {
            auto* choice = new StepAccountChoice(step);
            choice->dialog = new KXSelectAccountDialogController(sheets, choice, preselected, context);
            choice->dialog->show();
        };
    }
    return presenters;
}

}  // namespace desktop
