#pragma once
// The maker's web site as the windows name it, and which links may leave the
// application for the browser. Below the modules and the dialogs, so both may use them.

#include <QString>
#include <QUrl>

namespace site_links {

inline const QString kSiteName = QStringLiteral("tarvek.app");
// Only web pages leave the application through a link.
bool opensInBrowser(const QUrl& url);

}  // namespace site_links
