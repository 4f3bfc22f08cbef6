#pragma once
// The standard open and save panels through which the user picks files and
// folders. Shown from the main thread. A cancelled panel gives no value.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace desktop {

// What callers rely on in a panel; the look is the toolkit's.
struct FilePanelSettings {
    enum class Kind { OpenFiles, OpenFolder, Save };
    Kind kind = Kind::OpenFiles;
    QString title;  // null: the panel's own
    QString prompt;  // the confirming button's title; null: the panel's own
    QStringList extensions;  // without dots; empty: any file
    bool allowsMultipleSelection = false;
    bool allowsDirectoryCreation = false;
};

void configureFilePanel(QFileDialog& dialog, const FilePanelSettings& settings);

}  // namespace desktop

// Every panel is window-modal on the parent's window (the active window when none is
// given) and never blocks the caller: the block receives the choice when the panel
// closes, or no value when the user cancelled. Title and prompt only when not null.
using KXPathBlock = std::function<void(const std::optional<QString>&)>;

// One folder; prompt "Choose"; no files shown.
void kxf_browseDirectoryWithTitle(QWidget* parent, const QString& title, bool allowsDirectoryCreation, KXPathBlock block);

void kxf_browseFilesWithExtensions(const QStringList& extensions, const QString& title, bool allowsMultipleSelection,
                                   const QString& prompt, std::function<void(const std::optional<QStringList>&)> block);

// A save panel proposing the name; extensions as in FilePanelSettings.
void kxf_showSavePanel(QWidget* parent, const QString& proposedName, const QStringList& extensions, KXPathBlock block);
