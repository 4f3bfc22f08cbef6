#pragma once
// Conversions between QString and ICU's UnicodeString; both are UTF-16, so no
// transcoding happens.

#include <QString>
#include <unicode/unistr.h>

namespace platform {

inline icu::UnicodeString toIcuString(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

inline QString fromIcuString(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

}  // namespace platform
