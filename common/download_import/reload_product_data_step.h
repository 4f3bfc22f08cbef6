#pragma once
// The last step of a download or import: tells the windows the product data
// changed (KXProductDataUpdatedNotification, sender: the step's manager) and ends.

#include "common/download_import/import_step.h"

class ReloadProductDataStep : public ImportStep {
public:
    ReloadProductDataStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }
    bool runsOnMainThread() const override { return true; }

protected:
    void runStep() override;
};
