/*
 * Checks how panel settings turn into the state of a QFileDialog, and how a browse call reports
 * its outcome. The first test configures dialogs without showing them and reads their properties
 * back. The second opens a panel, finds it among the application's top-level widgets and cancels
 * it, so it needs a running QApplication.
 */
#include "desktop/support/file_panels.h"

#include <QApplication>
#include <QFileDialog>
#include <gtest/gtest.h>

namespace {

using Kind = desktop::FilePanelSettings::Kind;

TEST(FilePanels, ConfigurationCarriesWhatCallersRelyOn) {
    desktop::FilePanelSettings folder;
    folder.kind = Kind::OpenFolder;
    folder.title = "Tarvek: Choose Export Directory";
    folder.prompt = "Choose";
    folder.allowsDirectoryCreation = true;
    QFileDialog a;
    desktop::configureFilePanel(a, folder);
    EXPECT_EQ(a.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(a.testOption(QFileDialog::ShowDirsOnly));
    // Permission to create directories clears ReadOnly; the second dialog, which does not ask for
    // it, has the option set.
    EXPECT_FALSE(a.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(a.windowTitle(), folder.title);
    EXPECT_EQ(a.labelText(QFileDialog::Accept), "Choose");

    desktop::FilePanelSettings files;
    files.extensions = {"txt", "gz"};
    files.allowsMultipleSelection = true;
    QFileDialog b;
    // Read before configuring, because the expected texts are whatever QFileDialog chose by
    // itself.
    const QString ownTitle = b.windowTitle(), ownPrompt = b.labelText(QFileDialog::Accept);
    desktop::configureFilePanel(b, files);
    EXPECT_EQ(b.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(b.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(b.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(b.nameFilters(), QStringList{"(*.txt *.gz)"});
    EXPECT_EQ(b.windowTitle(), ownTitle);  // no title given: the panel's own
    EXPECT_EQ(b.labelText(QFileDialog::Accept), ownPrompt);

    // Configuring the same dialog again must undo the multiple mode, not just leave it.
    files.allowsMultipleSelection = false;
    desktop::configureFilePanel(b, files);
    EXPECT_EQ(b.fileMode(), QFileDialog::ExistingFile);

    desktop::FilePanelSettings save;
    save.kind = Kind::Save;
    save.extensions = {"csv"};
    QFileDialog c;
    desktop::configureFilePanel(c, save);
    EXPECT_EQ(c.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(c.defaultSuffix(), "csv");
}

TEST(FilePanels, ACancelledPanelGivesNoValueToItsBlock) {
    int calls = 0;
    // Starts with a value, so an empty optional afterwards can only come from the block.
    std::optional<QStringList> received = QStringList{"unset"};
    kxf_browseFilesWithExtensions({"txt"}, "Title", false, "Import", [&](const std::optional<QStringList>& paths) {
        ++calls;
        received = paths;
    });
    QFileDialog* shown = nullptr;
    // The browse call has already returned with its panel open, so the panel has to be searched
    // for.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Title");
    shown->reject();
    // The block has run by the time reject returns; no events are processed in between.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(received.has_value());
}

}  // namespace
