/*
 * Builds a report's text from a file or from parts already read, and writes it out as UTF-8. The
 * held text and the true length are kept apart: once m_whole is false, writeUtf8 goes back to the
 * file by path and charset instead of using m_text.
 */
#include "common/download_import/steps_reports/report_text.h"

#include <QStringEncoder>

ReportText ReportText::shortenedFromFile(QString shortened, qsizetype length, QString path, QByteArray charset) {
    ReportText text(std::move(shortened));
    text.m_length = length;
    text.m_path = std::move(path);
    text.m_charset = std::move(charset);
    text.m_whole = false;
    return text;
}

ReportText ReportText::readFile(const QString& path, Cuts* cuts, platform::Error* error) {
    EncodingHandler::FieldBoundText read = EncodingHandler::getFieldBoundDataFromFile(path, kLongestHeldField, error);
    if (cuts) *cuts = read.cuts;
    if (read.text.isNull()) return ReportText();
    if (read.cuts.empty()) {
        ReportText text(std::move(read.text));
        text.m_path = path;
        text.m_charset = std::move(read.charset);
        return text;
    }
    qsizetype length = read.text.size();
    // Held characters plus dropped ones give the whole length: a field of 70,000 held at 65,536
    // adds 4,464.
    for (const EncodingHandler::FieldBoundText::Cut& cut : read.cuts) length += cut.dropped;
    return shortenedFromFile(std::move(read.text), length, path, std::move(read.charset));
}

bool ReportText::writeUtf8(const std::function<bool(QByteArrayView)>& write, platform::Error* error) const {
    if (!m_whole) return EncodingHandler::writeFileAsUtf8(m_path, m_charset, write, error);
    // Encoded a piece at a time: a report is not held once more as UTF-8.
    constexpr qsizetype kPiece = 1 << 20;
    // One encoder serves every piece, since it carries a surrogate pair split between two pieces
    // over to the next call.
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (qsizetype at = 0; at < m_text.size(); at += kPiece)
        if (!write(QByteArray(encoder.encode(QStringView(m_text).mid(at, kPiece))))) return false;
    return true;
}

bool ReportText::holdStartOnly() {
    if (m_path.isNull() || m_text.size() <= kKeptStart) return false;
    m_text = m_text.left(kKeptStart);
    m_whole = false;
    return true;
}
