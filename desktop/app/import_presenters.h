#pragma once
// The windows' side of the import from files, handed to the steps through the step
// factory: ImportManager::managerForDocument(document,
// ImportStepFactory::standard(desktop::importPresenters(sheets))).

#include "desktop/kit/dialog_base.h"

#include "common/download_import/import_file_step.h"

#include <optional>

namespace desktop {

// The open panel (several files of the step's extensions, under its title; a
// cancelled panel answers no files) and the warning alert for a file that cannot be
// read. With the application's sheets, also the account choice: with several
// accounts and none chosen before, a sheet asks which account the files belong to
// (its Cancel cancels the import); without them the step is cancelled then.
ImportFileStep::Presenters importPresenters(const std::optional<DialogPresenter>& sheets = std::nullopt);

}  // namespace desktop
