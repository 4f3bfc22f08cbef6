// Long texts made apart are kept as one copy while anyone holds them.
#include "platform/foundation/shared_texts.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace shared_texts_test {

using namespace platform;

// The number at the front makes each text different, and the padding brings it to the wanted
// length. Equal arguments give equal texts in separate buffers.
QString longText(int i, qsizetype size = 4096) { return QStringLiteral("Title %1 ").arg(i).leftJustified(size, u'x'); }

TEST(SharedTexts, EqualLongTextsAreOneCopyWhileHeldAndLeaveWhenNobodyHoldsThem) {
    shared_texts::dropUnheld();
    // Other tests may have left texts in the pool, so counts are compared with this starting
    // value.
    const qsizetype before = shared_texts::keptCount();
    const QString made = longText(1);
    const QString first = shared_texts::share(made);
    const QString second = shared_texts::share(QString(made));  // an equal text made apart
    EXPECT_EQ(first, made);
    EXPECT_EQ(first.constData(), second.constData());
    EXPECT_NE(first.constData(), made.constData());
    // Another text, one shorter than the pool keeps, and one of the same start.
    EXPECT_NE(shared_texts::share(longText(2)).constData(), first.constData());
    // One character under the limit: such a text is not pooled, so two calls give two addresses.
    const QString shortOne = longText(3, shared_texts::kShortest - 1);
    EXPECT_NE(shared_texts::share(shortOne).constData(), shared_texts::share(shortOne).constData());
    EXPECT_NE(shared_texts::share(made.left(300)).constData(), first.constData());

    shared_texts::dropUnheld();
    EXPECT_EQ(shared_texts::keptCount(), before + 1);  // only the title still held here
    // A new, equal text must join the copy that survived the drop because it was still held.
    const QString again = shared_texts::share(longText(1));
    EXPECT_EQ(again.constData(), first.constData());
}

TEST(SharedTexts, TextsLetGoWithoutADropDoNotPileUp) {
    shared_texts::dropUnheld();
    const qsizetype before = shared_texts::keptCount();
    for (int i = 0; i < 3000; ++i) (void)shared_texts::share(longText(100000 + i, 300));
    // Each text is let go at once and nobody calls dropUnheld, so the pool has to clear itself
    // while sharing: 3000 texts may leave at most 257 behind.
    EXPECT_LE(shared_texts::keptCount(), before + 257);
}

TEST(SharedTexts, ThreadsSharingTheSameTextsGetOneCopy) {
    constexpr int kTexts = 1100;
    // Keeps every result held until the comparison; a text let go earlier could be dropped and
    // made anew elsewhere. Each thread fills its own list, so the lists need no lock.
    std::vector<std::vector<QString>> got(4);
    std::vector<std::thread> threads;
    for (auto& mine : got)
        threads.emplace_back([&mine] {
            for (int i = 0; i < kTexts; ++i) mine.push_back(shared_texts::share(longText(200000 + i)));
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kTexts; ++i)
        for (const auto& other : got) ASSERT_EQ(other[size_t(i)].constData(), got[0][size_t(i)].constData()) << i;
}

}  // namespace shared_texts_test
