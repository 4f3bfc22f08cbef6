#pragma once
// The running system's version as three numbers, read once per process.
//
// On Linux the version is the distribution's VERSION_ID from os-release
// (/etc/os-release, else /usr/lib/os-release): the release users and support
// know the system by. A system without one gives the kernel release instead.
// Distributions that number releases with one figure ("12") are read as
// "<figure>.0", so the minor number is 0 rather than a made-up default.

#include <QString>
#include <QtGlobal>

class TVKOsVersion {
public:
    // Defaults when the version text lacks a part.
    static constexpr quint64 kDefaultMajor = 10;
    static constexpr quint64 kDefaultMinor = 8;
    static constexpr quint64 kDefaultBugFix = 0;

    // The version text split at ".": major, minor and bug-fix numbers are the
    // leading digits of components 0, 1 and 2 (0 when a component begins with no
    // digit; the defaults above for missing components). Fewer than two
    // components is logged as an inconsistency. A null or empty text gives the
    // defaults.
    static TVKOsVersion parse(const QString& versionText);

    // The version text of the system: VERSION_ID of the os-release contents,
    // else the kernel release; a single figure gets ".0".
    static QString systemVersionText(const QString& osReleaseContents, const QString& kernelRelease);

    quint64 majorVersion() const { return m_major; }
    quint64 minorVersion() const { return m_minor; }
    quint64 bugFixVersion() const { return m_bugFix; }
    void setMajorVersion(quint64 value) { m_major = value; }
    void setMinorVersion(quint64 value) { m_minor = value; }
    void setBugFixVersion(quint64 value) { m_bugFix = value; }

    friend bool operator==(const TVKOsVersion&, const TVKOsVersion&) = default;

private:
    quint64 m_major = kDefaultMajor;
    quint64 m_minor = kDefaultMinor;
    quint64 m_bugFix = kDefaultBugFix;
};

// The running system's version; read on the first call (exactly once, also
// under concurrent first calls) and the same for the whole run.
const TVKOsVersion& tvk_osVersion();
