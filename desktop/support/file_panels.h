#pragma once
// The standard open and save panels through which the user picks files and
// folders. Shown from the main thread. A cancelled panel gives no value.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;

namespace desktop {

// What callers rely on in a panel; the look is the toolkit's.
struct FilePanelSettings {
    enum class Kind { OpenFiles, OpenFolder, Save };
    Kind kind = Kind::OpenFiles;
    QString title;           // null: the panel's own
    QString prompt;          // the confirming button's title; null: the panel's own
    QStringList extensions;  // without dots; empty: any file
    bool allowsMultipleSelection = false;
    bool allowsDirectoryCreation = false;
};

void configureFilePanel(QFileDialog& dialog, const FilePanelSettings& settings);

}  // namespace desktop

// One folder; prompt "Choose"; no files shown.
std::optional<QString> kxf_browseDirectoryWithTitle(const QString& title, bool allowsDirectoryCreation);
std::optional<QString> kxf_browseDirectoryWithTitle(const QString& title);
std::optional<QString> kxf_browseDirectory();  // titled "Open"

// Without blocking the caller: the block receives the chosen paths when the panel
// closes, or no value when the user cancelled. Title and prompt only when not null.
void kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title, bool allowsMultipleSelection,
                                   const QString& prompt,
                                   std::function<void(const std::optional<QStringList>&)> block);
// Modal forms.
std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title,
                                                         bool allowsMultipleSelection, const QString& prompt);
std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title,
                                                         bool allowsMultipleSelection);
std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title);
std::optional<QStringList> kxf_browseFilesWithExtensions(const QStringList& extensions);
// One file, no title, no prompt.
std::optional<QString> kxf_browseFileWithExtensions(const QStringList& extensions);

// Modal save panel; the chosen path.
std::optional<QString> kxf_showSaveDialogWithTitle(const QString& title, const QStringList& extensions);
