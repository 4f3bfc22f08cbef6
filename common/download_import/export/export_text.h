#pragma once
// The conventions every tab-separated export shares: one title line, one line per
// record, fields joined by single tabs, lines by single newlines, no newline after
// the last line. A field never holds a tab or a line break of any kind (a reader
// that splits on them would see extra fields or rows), so every field goes through
// formatForOutput. Stateless; any thread.

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ExportText {

// The value with every tab, carriage return, line feed, line separator (U+2028)
// and paragraph separator (U+2029) replaced by one blank.
QString formatForOutput(const QString& value);
// The values made safe and joined with tabs.
QString lineFromValues(const QStringList& values);
QString reportFromLines(const QStringList& lines);
// "yyyy-MM-dd HH:mm:ss +0000" in UTC; empty for no date.
QString dateText(const platform::Date& date);
QString numberText(const std::optional<qint64>& value);

// Writes the text as UTF-8, whole or not at all, replacing any file. False with
// the error when it could not be written (nothing is left at the path then).
bool writeTextFile(const QString& path, const QString& text, platform::Error* error);
bool writeFile(const QString& path, const QByteArray& bytes, platform::Error* error);

}  // namespace ExportText
