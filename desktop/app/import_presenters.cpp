#include "desktop/app/import_presenters.h"

#include "desktop/support/file_panels.h"
#include "desktop/app/document_alerts.h"

namespace desktop {

ImportFileStep::Presenters importPresenters() {
    ImportFileStep::Presenters presenters;
    presenters.chooseFiles = [](const QStringList& extensions, const QString& title,
                                std::function<void(const std::optional<QStringList>&)> answer) {
        kxf_browseFilesWithExtensions(extensions, title, /*allowsMultipleSelection=*/true, QString(), std::move(answer));
    };
    presenters.presentError = [](const platform::Error& error) { presentError(error); };
    return presenters;
}

}  // namespace desktop
