#pragma once

#include <QString>
#include <QStringView>

namespace platform::shared_texts {

// Long texts that several readers make apart (a report's names, the same names read
// back from the store by each context) are kept as one copy while anyone holds it.
// Shorter texts are copied: they cost less than their place in the pool.
constexpr qsizetype kShortest = 256;  // UTF-16 units

// An equal text someone already holds, or a new copy the next reader of it gets.
// Safe from any thread.
QString share(QStringView text);

// Lets go of the copies nobody but the pool holds. Sharing does it too, once a few
// hundred new texts came in since the last time.
void dropUnheld();

// How many texts the pool keeps now.
qsizetype keptCount();

}  // namespace platform::shared_texts
