// The application's pictures: every name listed in resources/images/README.md, every
// picture name the code asks for and a flag for every store country are in the
// bundle and render at their size. Writes a contact sheet of them all to the build
// folder for people to look at.
#include "support/test_helpers.h"
#include "platform/foundation/bundle_images.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// One row of the list: the picture's name without its extension, and the size it must have at
// normal scale.
struct Listed {
    QString name;
    QSize size;
};

// Reads the table of pictures line by line and keeps the lines that match the row pattern, so
// headings and prose drop out. A file that cannot be opened gives an empty list, which the
// caller's minimum count turns into a failure.
QList<Listed> readmeRows() {
    QFile readme(platform::imagesDirectory() + "/README.md");
    if (!readme.open(QIODevice::ReadOnly)) return {};
    // The size is written with the multiplication sign, not the letter x; a row typed with the
    // letter would not match and its picture would count as unlisted.
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\| (\\d+) × (\\d+) \\|"));
    QList<Listed> rows;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split('\n')) {
        const auto match = row.match(line);
        if (match.hasMatch()) rows.append({match.captured(1), QSize(match.captured(2).toInt(), match.captured(3).toInt())});
    }
    return rows;
}

// Picture names in the sources: literals handed to the picture loaders, and the
// constants that name pictures.
QStringList namesInCode() {
    // The first alternative finds a literal as the first argument of a loader, the second a
    // constant whose name ends in IconName or ImageName. The search works on plain text, so names
    // put together at run time are not found.
    static const QRegularExpression asked(QStringLiteral(
        "(?:tvk_resourceImage|bundleImage|bundleImageSize|bundleImageExists)\\(\\s*(?:QStringLiteral\\()?\"([^\"]+)\""
        "|k\\w*(?:Icon|Image)Name\\s*=\\s*QStringLiteral\\(\"([^\"]+)\""));
    const QString root = QStringLiteral(TARVEK_TESTS_DIR "/..");
    QStringList names;
    // The tests folder is not searched, so names that tests ask for on purpose without a picture
    // do not count.
    for (const char* folder : {"common", "desktop", "platform"}) {
        QDirIterator files(root + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            auto matches = asked.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const auto match = matches.next();
                // Only one alternative can match at a time, so the name is in whichever of the two
                // groups is not empty.
                names.append(match.captured(1).isEmpty() ? match.captured(2) : match.captured(1));
            }
        }
    }
    names.removeDuplicates();
    return names;
}

// Tells whether at least one pixel is not fully transparent. A picture that fails to draw can
// still have the right size, so the size check alone would not notice it.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

}  // namespace

TEST(Images, EveryListedPictureIsThereAndRendersAtItsSize) {
    const QList<Listed> rows = readmeRows();
    // Stops the test when the list is missing or its format changed; with no rows the loop below
    // would check nothing.
    ASSERT_GT(rows.size(), 300);
    QStringList listed;
    for (const Listed& row : rows) {
        listed.append(row.name + ".svg");
        EXPECT_TRUE(platform::bundleImageExists(row.name)) << row.name.toStdString();
        EXPECT_EQ(platform::bundleImageSize(row.name), row.size) << row.name.toStdString();
        const QImage image = platform::bundleImage(row.name);
        EXPECT_EQ(image.size(), row.size) << row.name.toStdString();
        EXPECT_TRUE(hasInk(image)) << row.name.toStdString();
    }
    // Nothing in the folder that the list does not name.
    QStringList files = QDir(platform::imagesDirectory()).entryList({"*.svg"}, QDir::Files);
    // Lists compare in order, so both are sorted first. A name listed twice also fails, because
    // the folder holds the file once.
    files.sort();
    listed.sort();
    EXPECT_EQ(files, listed);

    // A contact sheet at twice the size, for people to look at.
    const int cell = 80, columns = 16;
    // The number of rows is rounded up: 301 pictures give (301 + 15) / 16 = 19 rows of 16.
    QImage sheet(columns * cell, int((rows.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    for (int i = 0; i < rows.size(); ++i) {
        const QImage picture = platform::bundleImage(rows[i].name, 2.0);
        const QRect box((i % columns) * cell, (i / columns) * cell, cell, cell);
        QSizeF size = picture.size();
        // Pictures are shrunk to fit but not enlarged, because the target is bounded by their own
        // size. One of 200 by 100 pixels becomes 72 by 36, one of 32 by 32 stays as it is; the 20
        // left free in height is for the name.
        size.scale(QSizeF(cell - 8, cell - 20).boundedTo(size), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(box.center().x() - size.width() / 2, box.top() + 4, size.width(), size.height()), picture);
        painter.setFont(QFont("DejaVu Sans", 6));
        painter.drawText(box.adjusted(1, 0, -1, -2), Qt::AlignBottom | Qt::AlignHCenter, rows[i].name);
    }
    // Painting has to end before the sheet is handed on to be kept.
    painter.end();
    testing_support::keepTestPicture(sheet, QStringLiteral("images_contact_sheet.png"));
}

TEST(Images, EveryPictureTheCodeAsksForIsThere) {
    const QStringList names = namesInCode();
    // The model's default pictures at least.
    for (const char* known : {"default_app_95", "default_book_95", "default_iap_95", "default_account_80"})
        EXPECT_TRUE(names.contains(known)) << known;
    for (const QString& name : names) EXPECT_TRUE(platform::bundleImageExists(name)) << name.toStdString();

    // A flag for every store country, by the names the catalogue gives its flags.
    const QVariantList countries = platform::readPropertyListFromFile(platform::pathInResources("CountryDetails.plist")).toList();
    // Guards against an unreadable or empty country list, with which the loop would pass without
    // checking a flag.
    ASSERT_GT(countries.size(), 100);
    for (const QVariant& country : countries) {
        // The flag names are in lower case, so a code "GB" asks for "gb.png".
        const QString code = country.toMap().value("code").toString().toLower();
        EXPECT_EQ(platform::bundleImage(code + ".png").size(), QSize(16, 16)) << code.toStdString();
    }
    // The "@2x" suffix asks for twice the pixels of the same picture, so a 16 by 16 flag comes out
    // as 32 by 32.
    EXPECT_EQ(platform::bundleImage("gb@2x.png").size(), QSize(32, 32));
    EXPECT_EQ(platform::bundleImage("globe@2x.png").size(), QSize(32, 32));
    EXPECT_EQ(platform::bundleImage("globe").size(), QSize(16, 16));
    const QImage sharp = platform::bundleImage("globe", 2.0);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    // Asking by scale gives the same 32 pixels and also sets the ratio to 2, so the picture is
    // still drawn 16 wide.
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(Images, NamesThatAreNoPlainPictureNameNeverReachTheFileSystem) {
    // Covers parent steps, folders, an absolute path, a hidden file, a null name and a suffix with
    // no name before it. Each must give a null path as well as a null image.
    for (const QString& name : {QString("../images/globe"), QString("images/globe"), QString(".."), QString(), QString(".hidden"),
                                QString("globe/"), QString("@2x.png"), QString("/etc/passwd")}) {
        EXPECT_TRUE(platform::bundleImagePath(name).isNull()) << name.toStdString();
        EXPECT_TRUE(platform::bundleImage(name).isNull()) << name.toStdString();
    }
    // A well-formed name without a picture gives a null image too, so callers can test for it.
    EXPECT_TRUE(platform::bundleImage("no_such_picture").isNull());
    EXPECT_FALSE(platform::bundleImageExists("no_such_picture"));
}
