/*
 * Checks length first, then compares each character with '0' to '9', so signs, spaces and
 * non-ASCII digits are refused.
 */
#include "common/services/remote/product_identifier.h"

#include <algorithm>

namespace product_identifier {

bool isSendable(QStringView identifier) {
    if (identifier.isEmpty() || identifier.size() > kLongest) return false;
    return std::all_of(identifier.begin(), identifier.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace product_identifier
