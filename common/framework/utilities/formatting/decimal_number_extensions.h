#pragma once
// Decimal numbers read from the store vendor's files and the service's records,
// and the one comparison the partner accounting asks for.

#include "platform/foundation/decimal.h"

#include <QString>

// The number in the text, with "." as the decimal separator whatever the
// user's locale: [+-] digits [. digits] [(e|E) [+-] digits], white space around
// it allowed. NaN for a missing or empty text and for anything else
// (no grouping separators, no trailing text).
platform::Decimal tvk_decimalNumberWithString(const QString& text);

// YES when `receiver` is strictly greater than `other`; NO when either is NaN.
bool tvk_isGreaterThan(const platform::Decimal& receiver, const platform::Decimal& other);
