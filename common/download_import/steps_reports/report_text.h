#pragma once
// A report's text as the import holds it and as its copies (the stored one, the one
// under "Bad Reports") are written. Usually held whole. A file read with its
// over-long fields held by their start (EncodingHandler::getFieldBoundDataFromFile)
// holds that shortened text, and its copies are decoded once more from the file
// while they are written: they are the whole text, which is never held. A text
// read whole from a file can let go of all but its start once it is read
// (holdStartOnly); its copies are then decoded again from the file too.

#include "common/download_import/steps_reports/encoding_handler.h"
#include "platform/foundation/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <vector>

class ReportText {
public:
    // Far above every bound the import keeps a field to (names and identifiers
    // 4,096 characters, a header line 64 Ki): a field is never held longer.
    static constexpr qsizetype kLongestHeldField = 64 * 1024;

    // What a text that let go of the rest keeps: enough for an excerpt.
    static constexpr qsizetype kKeptStart = 4096;

    ReportText() = default;
    // A text held whole; any QString converts.
    ReportText(QString text) : m_text(std::move(text)), m_length(m_text.size()) {}  // NOLINT: held whole is the usual case
    ReportText(const char* text) : ReportText(QString::fromUtf8(text)) {}  // NOLINT: as a QString would take it
    // The shortened text of a file, its whole length in characters, and the path and
    // charset it was read from.
    static ReportText shortenedFromFile(QString shortened, qsizetype length, QString path, QByteArray charset);
    // A report file read for its lines: a field longer than kLongestHeldField is held
    // by its start, and `cuts`, when given, says where. Null with the error when no
    // encoding reads the file.
    using Cuts = std::vector<EncodingHandler::FieldBoundText::Cut>;
    static ReportText readFile(const QString& path, Cuts* cuts = nullptr, platform::Error* error = nullptr);

    // The text as held: whole, with its over-long fields held by their start, or
    // its start only (holdStartOnly).
    const QString& text() const { return m_text; }
    bool isNull() const { return m_text.isNull(); }
    bool isWhole() const { return m_whole; }
    // The whole text's length in characters.
    qsizetype length() const { return m_length; }

    // Hands the whole text to `write` as UTF-8, a piece at a time. False when
    // `write` answers false, or the file of a shortened text can no longer be read
    // as it was (why goes to error).
    bool writeUtf8(const std::function<bool(QByteArrayView)>& write, platform::Error* error = nullptr) const;

    // A text read from a file keeps only its first kKeptStart characters from now
    // on, and is written from the file as a shortened text is. False, and nothing
    // changes, for a text not read from a file or one no longer than that.
    bool holdStartOnly();

private:
    QString m_text;
    qsizetype m_length = 0;
    QString m_path;  // the file it was read from; null for a text given
    QByteArray m_charset;
    bool m_whole = true;
};
