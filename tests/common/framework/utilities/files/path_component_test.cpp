/*
 * Checks that kxf_safePathComponent turns arbitrary text into a single visible file name. Each
 * table pairs an input with the exact expected result, and most results are then used to create a
 * real file, so the file system confirms what the string comparison claims.
 */
#include "common/framework/utilities/files/path_component.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Case {
    QString name;
    QString expected;
};

// Every answer names one visible item directly inside the folder.
void expectOneVisibleItemInside(const QString& component) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(component.isEmpty());
    EXPECT_FALSE(component.startsWith(QLatin1Char('.')));
    QFile file(dir.path() + QLatin1Char('/') + component);
    // Opening the file proves that the name works on disk; a leftover slash would point into a
    // folder that does not exist.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(component);
    file.close();
    // Both sides are resolved, so a temporary folder reached through a link does not cause a false
    // mismatch.
    EXPECT_EQ(QFileInfo(file.fileName()).canonicalPath(), QFileInfo(dir.path()).canonicalFilePath());
    // Hidden files are not asked for, so a name starting with a dot would be missing from the
    // list.
    const QStringList listed = QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_EQ(listed, QStringList{component});
}

}  // namespace

TEST(SafePathComponent, ReducesOutsideNamesToOneVisibleComponent) {
    // Dots are replaced only at the start: in "../../escape" the first two dots and the slash
    // become "___", while the later ".." stays because it is no longer a component of its own.
    const Case cases[] = {
        {"Shop-2", "Shop-2"},
        {"Café 日本", "Café 日本"},
        {"S_D_1_20120101.txt.gz", "S_D_1_20120101.txt.gz"},
        {"a/b\\c", "a_b_c"},
        {"../../escape", "___.._escape"},
        {"/tmp/absolute.txt", "_tmp_absolute.txt"},
        {"..", "__"},
        {".", "_"},
        {".hidden", "_hidden"},
        {"", "_"},
        {QString(), "_"},
        {"a\x01"
         "b",
         "a_b"},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "a_b"},
        {QStringLiteral("a\x7f") + QChar(0x85) + QStringLiteral("b"), "a__b"},  // DEL and a C1 control
        {QStringLiteral("left") + QChar(0x202E) + QStringLiteral("txt.exe"), "left_txt.exe"},  // a direction mark
        {"  padded  ", "padded"},
        // blanks before the dots must not let ".." through once trimmed
        {" ..", "__"},
        {"\t.hidden", "_.hidden"},
        {"   ", "_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString reduced = kxf_safePathComponent(c.name);
        EXPECT_EQ(reduced, c.expected);
        expectOneVisibleItemInside(reduced);
    }
}

TEST(SafePathComponent, TheReplacementIsTheCallersButNeverUnsafe) {
    // Each replaced character gives one dash, so the two dots and the slash of "../x" become
    // three.
    const Case dashed[] = {
        {"01/15/2013", "01-15-2013"},
        {"../x", "---x"},
        {"a\nb", "a-b"},
        {"..", "--"},
    };
    for (const Case& c : dashed) EXPECT_EQ(kxf_safePathComponent(c.name, QLatin1Char('-')), c.expected);
    // A separator, a dot or a blank as the replacement would undo the rule: "_" stands in.
    for (const QChar bad : {QChar(u'/'), QChar(u'.'), QChar(u' '), QChar(0)}) {
        const QString reduced = kxf_safePathComponent(QStringLiteral("../a/b"), bad);
        EXPECT_EQ(reduced, QStringLiteral("___a_b"));
        expectOneVisibleItemInside(reduced);
    }
}
