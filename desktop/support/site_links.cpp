/*
 * Lets a link through only when it is a valid http or https address.
 */
#include "desktop/support/site_links.h"

namespace site_links {

bool opensInBrowser(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace site_links
