// The tests' own X server keeps what one client did for the next: a server that
// started anew whenever its last client left would drop the connections that came
// meanwhile (the application's, between two polls).
#include "virtual_display.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace virtual_display_test {

TEST(VirtualDisplay, KeepsItsStateWhenItsLastClientLeaves) {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    testing_support::VirtualDisplay display;
    ASSERT_TRUE(display.start());
    // Each xdotool call is the display's only client: the pointer it moved stays there
    // only when the server does not start anew as the call leaves.
    for (const QString& place : {QStringLiteral("17 23"), QStringLiteral("401 299")}) {
        display.xdotool(QStringList{QStringLiteral("mousemove")} + place.split(QLatin1Char(' ')));
        const QString location = display.xdotool({QStringLiteral("getmouselocation")});
        EXPECT_TRUE(location.startsWith(QStringLiteral("x:%1 y:%2 ").arg(place.section(' ', 0, 0), place.section(' ', 1, 1))))
            << location.toStdString();
    }
}

}  // namespace virtual_display_test
