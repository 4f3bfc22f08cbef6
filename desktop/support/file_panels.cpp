/*
 * Turns a small settings record into a configured file dialog and reports its end through a
 * callback. The three public functions fill in the settings and pass them to openPanel, which
 * makes the dialog, applies configureFilePanel, opens it and returns at once. The choice arrives
 * later as a list of paths, or as no value after a cancel. The folder and save functions narrow
 * that list to its first path, while the files function hands it on whole.
 */
#include "desktop/support/file_panels.h"

#include <QApplication>
#include <QFileDialog>

namespace desktop {

void configureFilePanel(QFileDialog& dialog, const FilePanelSettings& settings) {
    using Kind = FilePanelSettings::Kind;
    switch (settings.kind) {
        case Kind::OpenFolder:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            break;
        case Kind::OpenFiles:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(settings.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
            break;
        case Kind::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // Added by the dialog when the typed name has no suffix. Only the first extension
            // serves, so the order of the list matters: with "png", "jpg" a typed "photo" becomes
            // "photo.png".
            if (!settings.extensions.isEmpty()) dialog.setDefaultSuffix(settings.extensions.first());
            break;
    }
    // The toolkit's panel lets the user make folders unless it is read-only.
    dialog.setOption(QFileDialog::ReadOnly, !settings.allowsDirectoryCreation);
    // The test is for null, not empty: an empty but non-null text still replaces the dialog's own.
    if (!settings.title.isNull()) dialog.setWindowTitle(settings.title);
    if (!settings.prompt.isNull()) dialog.setLabelText(QFileDialog::Accept, settings.prompt);
    // Builds one filter from all extensions: "png", "jpg" gives "(*.png *.jpg)". Folders are
    // picked without a filter.
    if (settings.kind != Kind::OpenFolder && !settings.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : settings.extensions) patterns.append(QStringLiteral("*.") + extension);
        dialog.setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    }
}

}  // namespace desktop

namespace {

// Shows the panel without a nested event loop; the block hears its end once.
void openPanel(QWidget* parent, const desktop::FilePanelSettings& settings, const QString& proposedName,
               std::function<void(const std::optional<QStringList>&)> block) {
    // May still be null when the application has no active window; the dialog is then
    // application-modal, as there is no window to block.
    QWidget* window = parent ? parent->window() : QApplication::activeWindow();
    auto* dialog = new QFileDialog(window);
    desktop::configureFilePanel(*dialog, settings);
    if (!proposedName.isNull()) dialog->selectFile(proposedName);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The signal comes for acceptance and for rejection alike. The dialog is still inside its own
    // signal here, so it is deleted later, which also keeps selectedFiles readable below.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, block = std::move(block)](int result) {
        dialog->deleteLater();
        if (!block) return;
        if (result == QDialog::Accepted) block(dialog->selectedFiles());
        else block(std::nullopt);
    });
    dialog->open();
}

// An accepted but empty list counts as no choice, so callers never receive a value without a path.
std::optional<QString> firstOf(const std::optional<QStringList>& paths) {
    if (!paths || paths->isEmpty()) return std::nullopt;
    return paths->first();
}

desktop::FilePanelSettings filesSettings(const QStringList& extensions, const QString& title, bool multiple,
                                         const QString& prompt) {
    desktop::FilePanelSettings settings;
    settings.kind = desktop::FilePanelSettings::Kind::OpenFiles;
    settings.extensions = extensions;
    settings.title = title;
    settings.allowsMultipleSelection = multiple;
    settings.prompt = prompt;
    return settings;
}

}  // namespace

void kxf_browseDirectoryWithTitle(QWidget* parent, const QString& title, bool allowsDirectoryCreation, KXPathBlock block) {
    desktop::FilePanelSettings settings;
    settings.kind = desktop::FilePanelSettings::Kind::OpenFolder;
    settings.title = title;
    settings.prompt = QStringLiteral("Choose");
    settings.allowsDirectoryCreation = allowsDirectoryCreation;
    openPanel(parent, settings, QString(), [block = std::move(block)](const std::optional<QStringList>& paths) {
        if (block) block(firstOf(paths));
    });
}

void kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title, bool allowsMultipleSelection,
                                   const QString& prompt, std::function<void(const std::optional<QStringList>&)> block) {
    // No parent is passed, so the panel attaches to the active window. Folder creation keeps its
    // default, false, which makes this panel read-only.
    openPanel(nullptr, filesSettings(extensions, title, allowsMultipleSelection, prompt), QString(), std::move(block));
}

void kxf_showSavePanel(QWidget* parent, const QString& proposedName, const QStringList& extensions, KXPathBlock block) {
    desktop::FilePanelSettings settings;
    settings.kind = desktop::FilePanelSettings::Kind::Save;
    settings.extensions = extensions;
    settings.allowsDirectoryCreation = true;
    openPanel(parent, settings, proposedName, [block = std::move(block)](const std::optional<QStringList>& paths) {
        if (block) block(firstOf(paths));
    });
}
