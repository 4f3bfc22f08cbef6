#pragma once
// Where the application's bundle resources (model versions, property lists,
// JSON, HTML, images) are found.

#include <QString>

namespace platform {

// The resource folder: "resources" beside the executable when present (an
// installed or copied build), else the source tree's resources folder.
QString resourceDirectory();

// The full path of a file name inside the resource folder (the file need not exist).
QString pathInResources(const QString& fileName);

}  // namespace platform
