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
        if (!settings.extensions.isEmpty()) dialog.setDefaultSuffix(settings.extensions.first());
        break;
    }
    // The toolkit's panel lets the user make folders unless it is read-only.
    dialog.setOption(QFileDialog::ReadOnly, !settings.allowsDirectoryCreation);
    if (!settings.title.isNull()) dialog.setWindowTitle(settings.title);
    if (!settings.prompt.isNull()) dialog.setLabelText(QFileDialog::Accept, settings.prompt);
    if (settings.kind != Kind::OpenFolder && !settings.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : settings.extensions) patterns.append(QStringLiteral("*.") + extension);
        dialog.setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' '))));
    }
}

}  // namespace desktop

namespace {

std::optional<QStringList> runModal(const desktop::FilePanelSettings& settings) {
    QFileDialog dialog(QApplication::activeWindow());
    desktop::configureFilePanel(dialog, settings);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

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

std::optional<QString> kxf_browseDirectoryWithTitle(const QString& title, bool allowsDirectoryCreation) {
    desktop::FilePanelSettings settings;
    settings.kind = desktop::FilePanelSettings::Kind::OpenFolder;
    settings.title = title;
    settings.prompt = QStringLiteral("Choose");
    settings.allowsDirectoryCreation = allowsDirectoryCreation;
    return firstOf(runModal(settings));
}

std::optional<QString> kxf_browseDirectoryWithTitle(const QString& title) {
    return kxf_browseDirectoryWithTitle(title, false);
}

std::optional<QString> kxf_browseDirectory() { return kxf_browseDirectoryWithTitle(QStringLiteral("Open")); }

void kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title, bool allowsMultipleSelection,
                                   const QString& prompt,
                                   std::function<void(const std::optional<QStringList>&)> block) {
    auto* dialog = new QFileDialog(QApplication::activeWindow());
    desktop::configureFilePanel(*dialog, filesSettings(extensions, title, allowsMultipleSelection, prompt));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, block = std::move(block)](int result) {
        dialog->deleteLater();
        if (!block) return;
        if (result == QDialog::Accepted) block(dialog->selectedFiles());
        else block(std::nullopt);
    });
    dialog->open();
}

std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title,
                                                         bool allowsMultipleSelection, const QString& prompt) {
    return runModal(filesSettings(extensions, title, allowsMultipleSelection, prompt));
}

std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title,
                                                         bool allowsMultipleSelection) {
    return kxf_browseFilesWithExtensions(extensions, title, allowsMultipleSelection, QString());
}

std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title) {
    return kxf_browseFilesWithExtensions(extensions, title, true, QString());
}

std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions) {
    return kxf_browseFilesWithExtensions(extensions, QString(), true, QString());
}

std::optional<QString> kxf_browseFileWithExtensions(const QStringList& extensions) {
    return firstOf(kxf_browseFilesWithExtensions(extensions, QString(), false, QString()));
}

std::optional<QString> kxf_showSaveDialogWithTitle(const QString& title, const QStringList& extensions) {
    desktop::FilePanelSettings settings;
    settings.kind = desktop::FilePanelSettings::Kind::Save;
    settings.title = title;
    settings.extensions = extensions;
    settings.allowsDirectoryCreation = true;
    return firstOf(runModal(settings));
}
