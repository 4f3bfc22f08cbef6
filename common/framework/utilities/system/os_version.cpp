/*
 * Works out the running system's version from os-release text or the kernel release and reduces it
 * to three numbers. tvk_osVersion gathers the raw texts, systemVersionText picks one of them, and
 * parse splits it at the dots. A failed read shows up as an empty string, which leads to the next
 * source and, when no text is left, to the default numbers.
 */
#include "common/framework/utilities/system/os_version.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QtDebug>

#include <limits>
#include <sys/utsname.h>

namespace {

// The number the text begins with; saturates rather than wraps.
quint64 leadingNumber(const QString& text) {
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        const quint64 digit = quint64(c.unicode() - u'0');
        // The overflow test is value * 10 + digit > kMax rearranged so that it can't overflow
        // itself. Once at kMax the value stays there for further digits; "15beta" gives 15.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

// The value of one KEY=value line of os-release, unquoted; null when absent.
QString osReleaseValue(const QString& contents, const QString& key) {
    const QStringList lines = contents.split(u'\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Matching the "=" as well keeps a longer key that merely starts with this one from being
        // taken; the first matching line wins.
        if (!line.startsWith(key + u'=')) continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.remove(u'\\');
        return value.trimmed();
    }
    return QString();
}

QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(64 * 1024));
}

}  // namespace

TVKOsVersion TVKOsVersion::parse(const QString& versionText) {
    TVKOsVersion version;
    if (versionText.isEmpty()) {
        qWarning("Not enough components in version string: no version text");
        return version;
    }
    const QStringList components = versionText.split(u'.');
    if (components.size() < 2) qWarning("Not enough components in version string: %s", qUtf8Printable(versionText));
    version.m_major = leadingNumber(components.at(0));
    if (components.size() > 1) version.m_minor = leadingNumber(components.at(1));
    if (components.size() > 2) version.m_bugFix = leadingNumber(components.at(2));
    return version;
}

QString TVKOsVersion::systemVersionText(const QString& osReleaseContents, const QString& kernelRelease) {
    QString text = osReleaseValue(osReleaseContents, QStringLiteral("VERSION_ID"));
    if (text.isEmpty()) text = kernelRelease.trimmed();
    static const QRegularExpression singleFigure(QStringLiteral("^[0-9]+$"));
    // "12" becomes "12.0"; left as it is, parse would log a warning and keep the default minor
    // number 8.
    if (singleFigure.match(text).hasMatch()) text += QStringLiteral(".0");
    return text;
}

const TVKOsVersion& tvk_osVersion() {
    static const TVKOsVersion version = [] {
        QString contents = readFile(QStringLiteral("/etc/os-release"));
        if (contents.isEmpty()) contents = readFile(QStringLiteral("/usr/lib/os-release"));
        struct utsname names {};
        const QString kernel = ::uname(&names) == 0 ? QString::fromUtf8(names.release) : QString();
        return TVKOsVersion::parse(TVKOsVersion::systemVersionText(contents, kernel));
    }();
    return version;
}
