/*
 * Computes where a window of m_length rows beginning at m_location lies within m_count rows,
 * starting with the whole table and then resized by setLength and moved by the paging methods.
 */
#include "shelf/common/analytics/data_source/managed_range.h"

KXDSManagedRange::KXDSManagedRange(const KXDataSourcePtr& dataSource)
    : m_count(dataSource ? dataSource->count() : 0), m_length(m_count), m_dataSource(dataSource) {}

void KXDSManagedRange::setLength(qint64 length, qint32 position) {
    const qint64 oldLength = m_length;
    // Caps the length at the count first, so the cases below place a window that fits.
    setLength(length);
    switch (position) {
        case KXDSRangePositionAll:
            m_length = m_count;
            m_location = 0;
            break;
        case KXDSRangePositionEnd:
            m_location = m_count - m_length;
            break;
        case KXDSRangePositionStart:
            m_location = 0;
            break;
        case KXDSRangePositionKeepStart:
            if (m_location + m_length > m_count) m_location = m_count - m_length;
            break;
        case KXDSRangePositionKeepEnd:
            // Growing from 10 rows at 20 to 15 rows gives 20 + 10 - 15 = 15, so row 29 stays last.
            if (m_length > oldLength) m_location = m_location + oldLength - m_length;
            if (m_location < 0) m_location = 0;
            break;
        default:
            break;
    }
}

// A window of no rows cannot move: paging it would answer true for ever.
bool KXDSManagedRange::pageBack() {
    if (m_location == 0 || m_length <= 0) return false;
    m_location = std::max<qint64>(m_location - m_length, 0);
    return true;
}

bool KXDSManagedRange::pageForward() {
    if (m_location + m_length == m_count || m_length <= 0) return false;
    m_location += m_length;
    // With 25 rows and pages of 10 the starts are 0, 10 and 15: the last page stays full and
    // overlaps the one before.
    if (m_location + m_length > m_count) m_location = m_count - m_length;
    return true;
}
