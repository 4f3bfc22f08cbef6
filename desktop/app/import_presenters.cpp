#include "desktop/app/import_presenters.h"

#include "desktop/support/file_panels.h"
#include "common/framework/utilities/errors/error_extensions.h"

namespace desktop {

ImportFileStep::Presenters importPresenters() {
    ImportFileStep::Presenters presenters;
    presenters.chooseFiles = [](const QStringList& extensions, const QString& title,
                                std::function<void(const std::optional<QStringList>&)> answer) {
        kxf_browseFilesWithExtensions(extensions, title, /*allowsMultipleSelection=*/true, QString(), std::move(answer));
    };
    // Posted, so that it reaches the application delegate as every error for the user.
    presenters.presentError = [](const platform::Error& error) { kxf_post(error); };
    return presenters;
}

}  // namespace desktop
