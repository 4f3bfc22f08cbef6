#pragma once
// A paging window over the rows of a table: a first row and a length, moved a page
// at a time and resized with a choice of which edge stays put. It only computes
// row positions; the caller takes the rows (KXDataSource::arrayFrom). The row count
// is read once, when the range is made (setCount to follow a change).

#include "common/analytics/data_source/data_source.h"

enum KXDSRangePosition : qint32 {
    KXDSRangePositionAll = 0,  // the whole table; the length asked is ignored
    KXDSRangePositionEnd = 1,  // the window ends at the last row
    KXDSRangePositionStart = 2,  // the window starts at the first row
    KXDSRangePositionKeepStart = 3,  // the first row stays, pulled back when the window runs past the end
    KXDSRangePositionKeepEnd = 4,  // the last row stays when the window grows
};

class KXDSManagedRange {
public:
    explicit KXDSManagedRange(const KXDataSourcePtr& dataSource);
    static std::shared_ptr<KXDSManagedRange> rangeWithDataSource(const KXDataSourcePtr& dataSource) {
        return std::make_shared<KXDSManagedRange>(dataSource);
    }

    qint64 getRangeStart() const { return m_location; }
    qint64 getRangeEnd() const { return m_location + m_length - 1; }
    bool isAtBeginningOfRange() const { return m_location == 0; }
    bool isAtEndOfRange() const { return m_location + m_length == m_count; }

    // The smaller of the value and the count (no lower bound).
    void setLength(qint64 length) { m_length = std::min(length, m_count); }
    void setLength(qint64 length, qint32 position);
    // False at the first (last) page and for a window of no rows; otherwise moves a
    // page, clamped to the table.
    bool pageBack();
    bool pageForward();

    qint64 count() const { return m_count; }
    void setCount(qint64 count) { m_count = count; }
    qint64 location() const { return m_location; }
    void setLocation(qint64 location) { m_location = location; }
    qint64 length() const { return m_length; }
    const KXDataSourcePtr& dataSource() const { return m_dataSource; }
    void setDataSource(const KXDataSourcePtr& dataSource) { m_dataSource = dataSource; }

private:
    qint64 m_count = 0;
    qint64 m_location = 0;
    qint64 m_length = 0;
    KXDataSourcePtr m_dataSource;
};
