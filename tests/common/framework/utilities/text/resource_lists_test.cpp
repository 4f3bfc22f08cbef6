/*
 * Checks the loading of an array or a dictionary from a property list in the resource folder. A
 * helper writes files with unique names into the real folder and hands back the names, which the
 * loaders then look up there. Well-formed lists are made by the platform's own writer, so the test
 * covers the way out and back. A failure of any tested kind gives an empty optional.
 */
#include "common/framework/utilities/text/resource_lists.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Puts files into the resource folder for one test and takes them (and the
// folder, when the test made it) away again.
class ResourceFiles {
public:
    ResourceFiles() {
        const QString dir = platform::resourceDirectory();
        // Must be asked before mkpath, since afterwards the folder exists in either case and it
        // would never be taken away.
        m_madeFolder = !QDir(dir).exists();
        QDir().mkpath(dir);
    }
    ~ResourceFiles() {
        // The files go first, because rmdir removes only an empty folder.
        for (const QString& name : m_names) QFile::remove(platform::pathInResources(name));
        if (m_madeFolder) QDir().rmdir(platform::resourceDirectory());
    }
    QString add(const QByteArray& bytes) {
        // A random name keeps the file from replacing a real resource or one of another test run.
        const QString name = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".plist";
        QFile f(platform::pathInResources(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object closes when this method returns, so the bytes are written out before the
        // caller can load them.
        f.write(bytes);
        m_names.append(name);
        return name;
    }

private:
    QStringList m_names;
    bool m_madeFolder = false;
};

}  // namespace

TEST(ResourceLists, ArrayAndDictionaryOfAResourceOrNone) {
    ResourceFiles files;
    const QVariantList currencies{QVariantMap{{"name", "US Dollar"}, {"code", "USD"}, {"identifier", 1}}};
    const QVariantMap stores{{"United States", "143441"}, {"Germany", "143443"}};
    const QString arrayFile = files.add(platform::writePropertyList(currencies));
    const QString dictFile = files.add(platform::writePropertyList(stores));
    // The string element is never closed, so the text is not valid XML.
    const QString brokenFile = files.add("<plist><array><string>x</array></plist>");

    const auto array = kxf_arrayWithContentsOfFileFromResources(arrayFile);
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->at(0).toMap().value("code"), QVariant("USD"));
    // The number was put in as an int and comes back as a 64-bit integer.
    EXPECT_EQ(array->at(0).toMap().value("identifier"), QVariant::fromValue<qint64>(1));
    EXPECT_EQ(kxf_dictionaryWithContentsOfFileFromResources(dictFile), std::optional<QVariantMap>(stores));

    // The wrong kind of root, a broken file or no file at all: none.
    EXPECT_FALSE(kxf_arrayWithContentsOfFileFromResources(dictFile).has_value());
    EXPECT_FALSE(kxf_dictionaryWithContentsOfFileFromResources(arrayFile).has_value());
    EXPECT_FALSE(kxf_arrayWithContentsOfFileFromResources(brokenFile).has_value());
    EXPECT_FALSE(kxf_dictionaryWithContentsOfFileFromResources("NoSuchResource.plist").has_value());
}
