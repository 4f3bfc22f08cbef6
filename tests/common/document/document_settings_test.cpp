/*
 * Checks a settings object that reads and writes user defaults and announces the changes made
 * through it. Each test has its own defaults file in a temporary folder, and the fixture collects
 * announcements in order, so one write appears as a Will entry with the old value and then a Did
 * entry with the new one. Values written straight to the defaults set up a test without being
 * announced. An observation lasts only as long as its token, so tests keep the token in a named
 * variable.
 */
#include "common/document/document_settings.h"

#include "platform/foundation/user_defaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// One announcement as received. An invalid value means the key was absent, before the change for
// Will or after it for Did.
struct Heard {
    QString key;
    TVKDocumentSettings::ChangePhase phase;
    QVariant value;
};

using Phase = TVKDocumentSettings::ChangePhase;

class DocumentSettingsTest : public ::testing::Test {
protected:
    // The order matters: the defaults file lies in the folder and the settings are built on the
    // defaults, so each member is created after the one it needs and destroyed before it.
    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.path() + "/defaults"};
    TVKDocumentSettings settings{defaults};
    std::vector<Heard> heard;

    // An empty key listens to every key, so the entry stores the key the announcement names, not
    // the one asked for.
    platform::NotificationCenter::Token record(const QString& key) {
        return settings.observe(key, [this](const QString& k, Phase phase, const QVariant& value) {
            heard.push_back({k, phase, value});
        });
    }
};

TEST_F(DocumentSettingsTest, WriteAnnouncesOldThenNewValueToThatKeyOnly) {
    defaults.setValue("SelectedModule", 1);
    auto module = record("SelectedModule");
    auto other = record("forceReimport");

    settings.setObject(3, "SelectedModule");

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].key, "SelectedModule");
    EXPECT_EQ(heard[0].phase, Phase::Will);
    EXPECT_EQ(heard[0].value, QVariant(1));
    EXPECT_EQ(heard[1].phase, Phase::Did);
    EXPECT_EQ(heard[1].value, QVariant(3));
    EXPECT_EQ(defaults.integerForKey("SelectedModule"), 3);
    EXPECT_EQ(settings.objectForKey("SelectedModule"), QVariant(3));
}

TEST_F(DocumentSettingsTest, EveryOwnWriteAndRemovalIsAnnouncedOthersAreNot) {
    auto all = record(QString());  // every key

    settings.setValue(true, "forceReimport");  // new key
    settings.setObject(true, "forceReimport");  // the same value again
    settings.removeObjectForKey("forceReimport");
    settings.setObject(QVariant(), "forceReportRedownload");  // removal of an absent key
    defaults.setValue("forceReimport", false);  // not through the settings

    // Four calls through the settings, two announcements each. Neither an unchanged value nor an
    // absent key suppresses them, and the direct write adds none.
    ASSERT_EQ(heard.size(), 8u);
    const std::vector<std::pair<Phase, QVariant>> expected = {
        {Phase::Will, QVariant()}, {Phase::Did, true},       {Phase::Will, true},       {Phase::Did, true},
        {Phase::Will, true},       {Phase::Did, QVariant()}, {Phase::Will, QVariant()}, {Phase::Did, QVariant()},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].phase, expected[i].first);
        EXPECT_EQ(heard[i].value, expected[i].second);
    }
    EXPECT_EQ(heard[7].key, "forceReportRedownload");
    EXPECT_FALSE(settings.boolForKey("forceReimport"));
    // A false reading alone could also mean an absent key; a valid object shows that the direct
    // write was stored.
    EXPECT_TRUE(settings.objectForKey("forceReimport").isValid());
}

TEST_F(DocumentSettingsTest, SetDefaultWritesOnlyAnAbsentKey) {
    // A stored false still counts as present, so the default of true must not replace it.
    defaults.setValue("forceReimport", false);
    auto token = record(QString());

    settings.setDefault(true, "forceReimport");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(settings.objectForKeyedSubscript("forceReimport"), QVariant(false));

    settings.setDefault("US", TVKDocumentSettings::kProductDashboardStoreFrontKey);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].value, QVariant("US"));
    settings.setDefault("DE", TVKDocumentSettings::kProductDashboardStoreFrontKey);
    EXPECT_EQ(settings.stringForKey(TVKDocumentSettings::kProductDashboardStoreFrontKey), "US");
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(DocumentSettingsTest, TypedReadingsOfAbsentAndStoredValues) {
    EXPECT_FALSE(settings.boolForKey("forceReimport"));
    EXPECT_FALSE(settings.objectForKey("forceReimport").isValid());
    EXPECT_TRUE(settings.stringForKey("missing").isNull());
    EXPECT_TRUE(settings.dataForKey("missing").isNull());

    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    settings.setObject(QByteArray("\x00\x01", 2), TVKDocumentSettings::kReviewsSortDescriptorsKey);
    EXPECT_EQ(settings.dataForKey(TVKDocumentSettings::kReviewsSortDescriptorsKey), QByteArray("\x00\x01", 2));
    // Reads go to the user defaults, registered defaults included.
    defaults.registerDefaults({{"TVKAutoDownloadReports", true}});
    EXPECT_TRUE(settings.boolForKey("TVKAutoDownloadReports"));
    EXPECT_EQ(settings.valueForKeyPath("TVKAutoDownloadReports"), QVariant(true));
}

TEST_F(DocumentSettingsTest, NullPlaceholderRemovesAndEndedObservationHearsNothing) {
    settings.setObject("x", "key");
    {
        auto token = record("key");
        settings.setObject(platform::nullValue(), "key");
    }
    EXPECT_FALSE(defaults.value("key").isValid());
    ASSERT_EQ(heard.size(), 2u);
    // The token went out of scope with the block above, so the count stays at the two entries from
    // the removal.
    settings.setObject("y", "key");
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
