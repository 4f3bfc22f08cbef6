#pragma once
// Building request addresses, and reading one property of a network reply.

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class QNetworkReply;

// The base address with the parameters as its query ("name=value" joined by
// "&", in the given order). Names and values are percent-encoded as
// kxf_urlEncode does, so a value holding "&", "=", "?", "#" or "/" stays one
// value and can neither add nor change a parameter. Characters that may never
// stand in an address (spaces, non-ASCII letters) in the base are escaped.
// Parameters follow a query the base already has after "&"; with no
// parameters the base is returned alone. An invalid, empty QUrl when the base
// is not an absolute address (no scheme) or not a valid one.
QUrl kxf_URLWithString(const QString& base, const QList<QPair<QString, QString>>& parameters);
// The same with a map: parameters in key order (QVariantMap's order); values
// are written as text (a boolean as "1" or "0").
QUrl kxf_URLWithString(const QString& base, const QVariantMap& parameters);

// YES only for an HTTP reply whose status code is 403; NO for a null reply,
// another status, or a reply that is not HTTP (no status code).
bool tvk_isForbidden(const QNetworkReply* reply);
// The same test on a reply's QNetworkRequest::HttpStatusCodeAttribute.
bool tvk_isForbidden(const QVariant& httpStatusCode);
