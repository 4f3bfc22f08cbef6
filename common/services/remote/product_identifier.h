#pragma once
// The one rule for a product identifier that goes into an address of any remote
// service (the public store's lookups, pages and feeds, the ranking server's
// requests, the maker's ad figures): a report's or a user's text may name a
// product by anything, of any length, and none of that is ever sent.

#include <QStringView>
#include <QtGlobal>

namespace product_identifier {

// The longest identifier sent: a number of the int64 range.
inline constexpr qsizetype kLongest = 19;

// YES for an identifier the store could know: 1 to kLongest ASCII digits.
bool isSendable(QStringView identifier);

}  // namespace product_identifier
