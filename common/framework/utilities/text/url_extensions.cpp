#include "common/framework/utilities/text/url_extensions.h"

#include "common/framework/utilities/text/string_extensions.h"

#include <QNetworkReply>
#include <QNetworkRequest>

QUrl kxf_URLWithString(const QString& base, const QList<QPair<QString, QString>>& parameters) {
    if (base.isEmpty()) return QUrl();
    // Tolerant parsing escapes spaces and the like; non-ASCII letters are kept
    // as characters and encoded as UTF-8 on output.
    QUrl url(base, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty()) return QUrl();
    if (parameters.isEmpty()) return url;

    // Each name and value is encoded on its own, so the separators written
    // here are the only "&" and "=" of the query that are not escaped.
    QString query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty()) query += QLatin1Char('&');
        query += kxf_urlEncode(name.isNull() ? QString(QLatin1String("")) : name);
        query += QLatin1Char('=');
        query += kxf_urlEncode(value.isNull() ? QString(QLatin1String("")) : value);
    }
    if (url.hasQuery() && !url.query(QUrl::FullyEncoded).isEmpty())
        query = url.query(QUrl::FullyEncoded) + QLatin1Char('&') + query;
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid()) return QUrl();
    return url;
}

QUrl kxf_URLWithString(const QString& base, const QVariantMap& parameters) {
    QList<QPair<QString, QString>> list;
    list.reserve(parameters.size());
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QVariant& v = it.value();
        const QString text = v.typeId() == QMetaType::Bool ? QString::number(v.toBool() ? 1 : 0) : v.toString();
        list.append({it.key(), text});
    }
    return kxf_URLWithString(base, list);
}

bool tvk_isForbidden(const QNetworkReply* reply) {
    if (!reply) return false;
    return tvk_isForbidden(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute));
}

bool tvk_isForbidden(const QVariant& httpStatusCode) {
    bool ok = false;
    const int status = httpStatusCode.toInt(&ok);
    return httpStatusCode.isValid() && ok && status == 403;
}
