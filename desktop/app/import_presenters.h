#pragma once
// The windows' side of the import from files, handed to the steps through the step
// factory: ImportManager::managerForDocument(document,
// ImportStepFactory::standard(desktop::importPresenters())).

#include "common/download_import/import_file_step.h"

namespace desktop {

// The open panel (several files of the step's extensions, under its title; a
// cancelled panel answers no files) and the warning alert for a file that cannot be
// read. There is no account window yet: with several accounts and none chosen
// before, the step is cancelled.
ImportFileStep::Presenters importPresenters();

}  // namespace desktop
