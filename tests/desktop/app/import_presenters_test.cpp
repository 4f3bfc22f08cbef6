// The windows the import from files is given through the step factory, driven
// offscreen.
#include "desktop/app/import_presenters.h"

#include "desktop/app/application_delegate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(ImportPresenters, TheOpenPanelOffersTheStepsFilesAndACancelAnswersNone) {
    const ImportFileStep::Presenters presenters = desktop::importPresenters();
    ASSERT_TRUE(presenters.chooseFiles);
    EXPECT_FALSE(presenters.chooseAccount);  // no account window yet: the step cancels

    int calls = 0;
    std::optional<QStringList> received = QStringList{"unset"};
    presenters.chooseFiles({"txt", "zip"}, "Tarvek: Import from File(s)", [&](const std::optional<QStringList>& paths) {
        ++calls;
        received = paths;
    });
    QFileDialog* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Tarvek: Import from File(s)");
    EXPECT_EQ(shown->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(shown->nameFilters(), QStringList{"(*.txt *.zip)"});
    shown->reject();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(received.has_value());
}

TEST(ImportPresenters, AFileThatCannotBeReadIsShownInAWarningByTheDelegate) {
    KXApplicationDelegate delegate;
    const ImportFileStep::Presenters presenters = desktop::importPresenters();
    ASSERT_TRUE(presenters.presentError);
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        text = box->text();
        icon = box->icon();
        box->buttons().first()->click();
    });
    answer.start(5);
    const QString description = "There was a problem reading file '/r/a.txt'.  Skipping this file.";
    presenters.presentError(
        platform::Error(platform::kPosixErrorDomain, 2, {{platform::Error::kLocalizedDescriptionKey, description}}));
    EXPECT_EQ(text, description);
    EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace
