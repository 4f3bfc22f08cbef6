#pragma once
// Tells the user which report files failed to import during the run: one error
// entry in the message log, the failed files listed by account and report type
// with the reason of each; the extended details add where the copy is kept and
// the start of each text (never a whole text: a report may be many megabytes).
// Nothing at all when every report imported.

#include "common/download_import/import_step.h"

#include <QList>

class BadReport;

inline const QString kPresentBadReportsTitle = QStringLiteral("Some reports failed to import");

class PresentBadReportsStep : public ImportStep {
public:
    PresentBadReportsStep() = default;
    ImportStepType type() const override { return ImportStepType::Account; }

    // Kept for a dialog that lists the reports; the entry is made from the import
    // manager's list, not from this one.
    const QList<std::shared_ptr<BadReport>>& badReports() const { return m_badReports; }
    void setBadReports(const QList<std::shared_ptr<BadReport>>& reports) { m_badReports = reports; }

    // The entry's details and extended details for the reports, account names read
    // in the context (on its queue). Accounts and types are listed in the order they
    // first appear, the reports of a type in the order given.
    static std::pair<QString, QString> describe(const QList<std::shared_ptr<BadReport>>& reports,
                                                const ManagedObjectContextPtr& context);

    // Ends the step when a dialog of the reports closes.
    void badReportsDialogClosed() { done(); }

protected:
    void runStep() override;

private:
    QList<std::shared_ptr<BadReport>> m_badReports;
};
