#pragma once
// One report that failed to import: what the run tells the user about and what
// the report store keeps a copy of under "Bad Reports".

#include "common/download_import/steps_reports/report_text.h"
#include "platform/store/object_id.h"

#include <QString>

class BadReport {
public:
    BadReport() = default;
    // type may be null when the report's type was not determined.
    BadReport(const QString& type, const ReportText& contents, const QString& reportName,
              const platform::store::ObjectId& accountId = {})
        : m_type(type), m_name(reportName), m_contents(contents), m_accountId(accountId) {}

    const QString& type() const { return m_type; }
    void setType(const QString& type) { m_type = type; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // Where the report store wrote the copy; null until a copy was written.
    const QString& fullPath() const { return m_fullPath; }
    void setFullPath(const QString& path) { m_fullPath = path; }
    // The text as read: a field of a file too long to hold is held by its start
    // (text() writes the whole).
    const QString& contents() const { return m_contents.text(); }
    const ReportText& text() const { return m_contents; }
    void setContents(const ReportText& contents) { m_contents = contents; }
    const platform::store::ObjectId& accountId() const { return m_accountId; }
    void setAccountId(const platform::store::ObjectId& id) { m_accountId = id; }
    // Why the import refused it, as the user reads it; null when not known.
    const QString& reason() const { return m_reason; }
    void setReason(const QString& reason) { m_reason = reason; }

private:
    QString m_type;
    QString m_name;
    QString m_fullPath;
    ReportText m_contents;
    QString m_reason;
    platform::store::ObjectId m_accountId;
};
