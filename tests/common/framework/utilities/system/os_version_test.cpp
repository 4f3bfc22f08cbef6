/*
 * Checks how a version text is split into numbers, how the text for the running system is chosen,
 * and that the resulting version is one shared object. The chooser takes the contents of an
 * os-release file and a kernel release as plain arguments, so its cases do not depend on the
 * machine. The parser reports a text with too few components as a Qt warning, which a scoped
 * message handler collects for the test.
 */
#include "common/framework/utilities/system/os_version.h"

#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <vector>

namespace {

// Collects warnings for one scope.
class WarningCapture {
public:
    WarningCapture() {
        // The list is static and outlives each capture, so messages of an earlier one must go
        // first.
        s_messages.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    // Puts the earlier handler back, so later messages no longer end up in this list.
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    // Qt takes a plain function pointer as its handler, so this is static and has to write to a
    // static list.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtWarningMsg) s_messages.append(message);
    }
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

}  // namespace

TEST(OsVersion, ParsesComponentsWithDefaultsForMissingOnes) {
    struct Case {
        QString text;
        quint64 major, minor, bugFix;
        bool complaint;
    };
    const quint64 max = std::numeric_limits<quint64>::max();
    const std::vector<Case> cases = {
        {"10.9", 10, 9, 0, false},
        {"10.8.5", 10, 8, 5, false},
        {"22.04", 22, 4, 0, false},
        {"6.1.0-18-amd64", 6, 1, 0, false},
        {"10.9.3.1", 10, 9, 3, false},
        {"11.2beta.7rc", 11, 2, 7, false},
        {"x.y", 0, 0, 0, false},  // no leading digits: 0
        {"99999999999999999999999.1", max, 1, 0, false},  // saturates, never wraps
        {"12", 12, 8, 0, true},  // one component: logged, defaults after it
        {"", 10, 8, 0, true},
        {QString(), 10, 8, 0, true},
    };
    for (const Case& c : cases) {
        // Must be in place before the parse, or its warning would be missed.
        WarningCapture capture;
        const TVKOsVersion version = TVKOsVersion::parse(c.text);
        EXPECT_EQ(version.majorVersion(), c.major) << c.text.toStdString();
        EXPECT_EQ(version.minorVersion(), c.minor) << c.text.toStdString();
        EXPECT_EQ(version.bugFixVersion(), c.bugFix) << c.text.toStdString();
        EXPECT_EQ(capture.messages().size(), c.complaint ? 1 : 0) << c.text.toStdString();
        if (c.complaint) {
            // value(0) gives an empty string when nothing was logged, so a missing warning fails
            // the check and does not read past the end.
            EXPECT_TRUE(capture.messages().value(0).contains("Not enough components in version string"));
        }
    }
}

TEST(OsVersion, SystemVersionTextPrefersVersionIdThenTheKernelRelease) {
    struct Case {
        QString osRelease;
        QString kernel;
        QString expected;
    };
    // A VERSION_ID with one component gets ".0" added: "12" becomes "12.0", which parses as 12 and
    // 0. Unchanged it would be logged and take the default minor version 8. The kernel release is
    // passed on as it is.
    const std::vector<Case> cases = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n", "6.1.0-18-amd64", "12.0"},
        {"NAME=Ubuntu\nVERSION_ID=\"22.04\"\n", "5.15.0", "22.04"},
        {"VERSION_ID='39'\n", "6.5.6", "39.0"},
        {"  VERSION_ID=3.19.1  \n", "6.5.6", "3.19.1"},
        {"VERSION_CODENAME=trixie\nID=debian\n", "6.12.9-amd64", "6.12.9-amd64"},  // testing has no VERSION_ID
        {"MY_VERSION_ID=7.7\n", "6.1.0", "6.1.0"},  // only the exact key
        {"", "5.10", "5.10"},
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVKOsVersion::systemVersionText(c.osRelease, c.kernel), c.expected) << c.osRelease.toStdString();
}

TEST(OsVersion, RunningSystemVersionIsOneValueForEveryThread) {
    std::vector<std::future<const TVKOsVersion*>> reads;
    // The async policy gives each read its own thread; deferred calls would run one after another
    // on this thread and prove nothing about a first use by several at once.
    for (int i = 0; i < 8; ++i) reads.push_back(std::async(std::launch::async, [] { return &tvk_osVersion(); }));
    const TVKOsVersion* first = &tvk_osVersion();
    for (auto& read : reads) EXPECT_EQ(read.get(), first);
    // Any Linux names a release with at least a major number.
    EXPECT_GT(first->majorVersion(), 0u);
}
