/*
 * Settles the resource folder on the first call and keeps it for the life of the process, so the
 * application object must exist by then for the folder beside the executable to be considered.
 */
#include "platform/foundation/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString resourceDirectory() {
    static const QString dir = [] {
        if (QCoreApplication::instance()) {
            const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
            if (QFileInfo(beside).isDir()) return QDir::cleanPath(beside);
        }
        return QDir::cleanPath(QStringLiteral(TARVEK_RESOURCE_DIR));
    }();
    return dir;
}

QString pathInResources(const QString& fileName) { return resourceDirectory() + QLatin1Char('/') + fileName; }

}  // namespace platform
