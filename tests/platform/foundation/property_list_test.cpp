/*
 * Checks reading and writing of property lists held as QVariant trees: XML in both directions, the
 * binary form for reading. XML cases mostly write a value, read the bytes back and compare. Binary
 * input is made by hand, either as a fixed 113-byte fixture whose bytes are then patched, cut
 * short or damaged at random, or through BinaryBuilder, which lays out objects, offset table and
 * trailer. Failures have to show as an invalid value or empty bytes together with a filled Error,
 * and file cases add that a failed write leaves the earlier file alone.
 */
#include "platform/foundation/date.h"
#include "platform/foundation/file_writer.h"
#include "platform/foundation/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using platform::Date;
using platform::Error;
using platform::PropertyListFormat;
using platform::readPropertyList;
using platform::writePropertyList;

namespace {

// Writes and reads in one step, failing the calling test if either half reports an error. The XML
// is handed out through the optional pointer so that a caller can inspect it or print it on a
// mismatch.
QVariant roundTrip(const QVariant& value, QByteArray* xml = nullptr) {
    Error error;
    const QByteArray bytes = writePropertyList(value, &error);
    EXPECT_TRUE(error.isNull()) << error.localizedFailureReason().toStdString();
    if (xml) *xml = bytes;
    const QVariant back = readPropertyList(bytes, &error);
    EXPECT_TRUE(error.isNull()) << error.localizedFailureReason().toStdString() << "\n" << bytes.toStdString();
    return back;
}

// A binary property list written out byte by byte:
//   0  "bplist00"
//   8  obj0  D3 01 02 03 04 05 0A       dict of 3: keys obj1-3, values obj4, obj5, obj10
//  15  obj1  54 "name"                  ASCII string
//  20  obj2  54 "list"
//  25  obj3  54 "when"
//  30  obj4  64 0043 0061 0066 00E9     UTF-16 "Café"
//  39  obj5  A5 06 07 08 09 06          array of 5; obj6 is referenced twice
//  45  obj6  11 01 2C                   2-byte integer 300
//  48  obj7  09                         true
//  49  obj8  23 3FF8000000000000        double 1.5
//  58  obj9  42 00 FF                   2 bytes of data
//  61  obj10 33 40F5180000000000        date: 86400 s after 2001-01-01
//  70  offset table, one byte per object
//  81  trailer: 6 unused, offset size 1, ref size 1, 11 objects, top 0, table at 70
QByteArray binaryFixture() {
    // The line after the last object is the offset table: its sixth byte, 27 hex, is 39, where
    // obj5 starts. The trailer's final 46 hex is 70, the start of that table. Several later cases
    // patch bytes by these positions, so changing the layout means changing them too.
    return QByteArray::fromHex(
        "62706c6973743030"
        "d301020304050a"
        "546e616d65"
        "546c697374"
        "547768656e"
        "6400430061006600e9"
        "a50607080906"
        "11012c"
        "09"
        "233ff8000000000000"
        "4200ff"
        "3340f5180000000000"
        "080f14191e272d30313a3d"
        "000000000000"
        "01"
        "01"
        "000000000000000b"
        "0000000000000000"
        "0000000000000046");
}

QVariantMap binaryFixtureValue() {
    // Typed as qint64 because that is the type the reader gives integers. The byte array below
    // needs its explicit length, since its first byte is zero and would end a C string.
    const QVariant n300 = QVariant::fromValue<qint64>(300);
    return QVariantMap{
        {"name", QString::fromUtf8("Café")},
        {"list", QVariantList{n300, true, 1.5, QByteArray("\x00\xff", 2), n300}},
        {"when", QVariant::fromValue(Date::fromReferenceSeconds(86400))},
    };
}

// A builder for binary lists too large to write out by hand (one-byte refs and offsets).
struct BinaryBuilder {
    // Starts with the eight-byte header because offsets count from the start of the file, not from
    // the first object.
    QByteArray objects = "bplist00";
    QList<int> offsets;
    // Appends one encoded object and returns its index, which is what arrays and dicts store as a
    // reference. Callers put that index into a single char, so a list built this way must stay
    // within 256 objects.
    int add(const QByteArray& object) {
        offsets.append(int(objects.size()));
        objects += object;
        return int(offsets.size() - 1);
    }
    // Joins objects, offset table and 32-byte trailer without changing the builder. Two-byte
    // offsets by default let objects lie beyond position 255, up to 65535.
    QByteArray finish(int top, int offsetSize = 2) const {
        QByteArray out = objects;
        const quint64 table = quint64(out.size());
        // Offsets are stored high byte first: with two bytes, 300 becomes 01 2C.
        for (int off : offsets)
            for (int b = offsetSize - 1; b >= 0; --b) out += char((off >> (8 * b)) & 0xff);
        QByteArray trailer(32, '\0');
        trailer[6] = char(offsetSize);
        trailer[7] = 1;
        // Writes an eight-byte big-endian number into the trailer. The three calls below fill in
        // the object count, the index of the top object and the position of the offset table.
        auto put = [&](int at, quint64 v) {
            for (int b = 0; b < 8; ++b) trailer[at + b] = char((v >> (8 * (7 - b))) & 0xff);
        };
        put(8, quint64(offsets.size()));
        put(16, quint64(top));
        put(24, table);
        return out + trailer;
    }
};

}  // namespace

TEST(PropertyList, XmlRoundTripOfEveryKindNested) {
    // The markup entry mixes characters that XML must escape with a carriage return, which an XML
    // parser turns into a plain newline unless it was written as a character reference. The
    // integers sit at both ends of the signed 64-bit range. The eleven bytes of data take in the
    // literal's closing zero, so zero bytes occur at both ends.
    const QVariantMap inner{
        {"empty string", QString(QLatin1String(""))},
        {"markup", QString::fromUtf8("a < b && c > \"d\" 'e' ]]> \r\n\ttabbed \U0001F600 é")},
        {"zero", QVariant::fromValue<qint64>(0)},
        {"min", QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min())},
        {"max", QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max())},
        {"tenth", 0.1},
        {"huge", -2.5e300},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"yes", true},
        {"no", false},
        {"epoch", QVariant::fromValue(Date::fromReferenceSeconds(0))},
        {"1900", QVariant::fromValue(Date::fromUnixSeconds(-2208988800.0))},
        {"no data", QByteArray()},
        {"data", QByteArray("\x00\x01\xfe\xff plist", 11)},
        {"empty list", QVariantList{}},
        {"empty dict", QVariantMap{}},
    };
    // Holds the same dict twice, directly and two arrays further down, so that nesting is covered
    // along with every kind of value.
    const QVariantList outer{inner, QVariantList{QVariantList{inner}, QString("x")}};

    QByteArray xml;
    const QVariant back = roundTrip(outer, &xml);
    EXPECT_EQ(back, QVariant(outer)) << xml.toStdString();

    // The kinds come back as the documented Qt types, not merely as equal values.
    const QVariantMap m = back.toList().at(0).toMap();
    // QVariant can compare numbers of different types as equal, so the comparison above would not
    // notice an int in place of a qint64. The stored types are therefore checked one by one.
    EXPECT_EQ(m.value("max").typeId(), QMetaType::LongLong);
    EXPECT_EQ(m.value("tenth").typeId(), QMetaType::Double);
    EXPECT_EQ(m.value("yes").typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value("epoch").typeId(), qMetaTypeId<Date>());
    EXPECT_EQ(m.value("no data").typeId(), QMetaType::QByteArray);
    EXPECT_FALSE(m.value("empty string").toString().isNull()) << "an empty string read back must not be missing";

    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(xml.contains("<plist version=\"1.0\">"));
}

TEST(PropertyList, XmlWritesOtherQtTypesAsTheirKinds) {
    // Narrower and unsigned numbers come back as qint64 or double, a string list as a plain list
    // and a hash as a map. 0.5 is exact in a float, so widening it to double adds no error.
    const QVariantHash hash{{"b", 2}, {"a", QStringList{"x", "y"}}};
    const QVariantList in{int(7), uint(8), float(0.5f), QVariant::fromValue<quint64>(9), hash};
    const QVariant back = roundTrip(in);
    const QVariantList expected{QVariant::fromValue<qint64>(7), QVariant::fromValue<qint64>(8), 0.5,
                                QVariant::fromValue<qint64>(9),
                                QVariantMap{{"a", QVariantList{"x", "y"}}, {"b", QVariant::fromValue<qint64>(2)}}};
    EXPECT_EQ(back, QVariant(expected));

    // NaN is never equal to itself, so it is checked on its own.
    EXPECT_TRUE(std::isnan(roundTrip(std::numeric_limits<double>::quiet_NaN()).toDouble()));
}

TEST(PropertyList, XmlDatesAreWholeUtcSecondsWithTheFractionDropped) {
    // Dropping the fraction means rounding down, not towards zero: -0.5 is half a second before
    // 2001 and belongs to 23:59:59 of the day before. Cutting towards zero would give midnight
    // instead.
    struct Case {
        double referenceSeconds;
        const char* text;
    } cases[] = {
        {0.75, "2001-01-01T00:00:00Z"},
        {-0.5, "2000-12-31T23:59:59Z"},
        {394329600.0, "2013-07-01T00:00:00Z"},
        {-978307200.0, "1970-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        const QByteArray xml = writePropertyList(QVariant::fromValue(Date::fromReferenceSeconds(c.referenceSeconds)));
        EXPECT_TRUE(xml.contains(QByteArray("<date>") + c.text + "</date>")) << c.text << "\n" << xml.toStdString();
        const Date back = readPropertyList(xml).value<Date>();
        // The value read back is the floored one, so a date with a fraction does not survive XML
        // unchanged: 0.75 returns as 0.
        EXPECT_EQ(back, Date::fromReferenceSeconds(std::floor(c.referenceSeconds))) << c.text;
    }
}

TEST(PropertyList, ReadsHandWrittenXmlWithDoctypeCommentsAndCdata) {
    // Uses forms a person or another program might write: blanks around an integer, a hexadecimal
    // integer, base64 split over indented lines, and a key given twice. The base64 AAH+/w==
    // decodes to the four bytes 00 01 FE FF.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" \"http://example.invalid/plist.dtd\">\n"
        "<plist version=\"1.0\">\n<!-- stores -->\n<dict>\n"
        "  <key>Name</key><string><![CDATA[A & B]]></string>\n"
        "  <key>Code</key><integer> -143441 </integer>\n"
        "  <key>Hex</key><integer>0x1F</integer>\n"
        "  <key>Rate</key><real>1e3</real>\n"
        "  <key>On</key><true/>\n"
        "  <key>Blob</key><data>\n    AAH+\n    /w==\n  </data>\n"
        "  <key>Name</key><string>later wins</string>\n"
        "  <key>Empty</key><string/>\n"
        "</dict>\n</plist>\n";
    Error error;
    // Preset to the opposite format, so the check below passes only if the reader really sets it.
    PropertyListFormat format = PropertyListFormat::Binary;
    const QVariantMap m = readPropertyList(xml, &error, &format).toMap();
    ASSERT_TRUE(error.isNull()) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(format, PropertyListFormat::Xml);
    EXPECT_EQ(m.value("Name"), QVariant("later wins"));
    EXPECT_EQ(m.value("Code"), QVariant::fromValue<qint64>(-143441));
    EXPECT_EQ(m.value("Hex"), QVariant::fromValue<qint64>(31));
    EXPECT_EQ(m.value("Rate"), QVariant(1000.0));
    EXPECT_EQ(m.value("On"), QVariant(true));
    EXPECT_EQ(m.value("Blob"), QVariant(QByteArray("\x00\x01\xfe\xff", 4)));
    // A self-closing string element must read as empty but not null, since a null string stands
    // for a missing one.
    EXPECT_TRUE(m.value("Empty").toString().isEmpty() && !m.value("Empty").toString().isNull());
}

TEST(PropertyList, BadXmlIsAnErrorNotAValue) {
    struct Case {
        const char* name;
        QByteArray xml;
    };
    // Wraps a fragment in a valid prolog and root, so that the body is the only thing wrong with
    // it.
    auto doc = [](const QByteArray& body) { return "<?xml version=\"1.0\"?><plist>" + body + "</plist>"; };
    // A thousand arrays, properly closed: the text is well formed, and only its depth can be the
    // reason for refusing it.
    QByteArray deep;
    for (int i = 0; i < 1000; ++i) deep += "<array>";
    for (int i = 0; i < 1000; ++i) deep += "</array>";
    // 9223372036854775808 is one more than the largest qint64, and 0x8000000000000000 is the same
    // number in hexadecimal. Both must be refused instead of wrapping round to a negative value.
    // February 30 has the right shape for a date but names no real day, so checking the digits
    // alone is not enough.
    const Case cases[] = {
        {"empty", ""},
        {"not xml", "hello"},
        {"other root", "<?xml version=\"1.0\"?><dict></dict>"},
        {"empty plist", doc("")},
        {"two values", doc("<true/><false/>")},
        {"unknown element", doc("<number>1</number>")},
        {"key outside dict", doc("<key>a</key>")},
        {"key without value", doc("<dict><key>a</key></dict>")},
        {"value without key", doc("<dict><string>a</string></dict>")},
        {"text in array", doc("<array>loose</array>")},
        {"element in string", doc("<string>a<b/>c</string>")},
        {"bad integer", doc("<integer>12x</integer>")},
        {"integer overflow", doc("<integer>9223372036854775808</integer>")},
        {"hex overflow", doc("<integer>0x8000000000000000</integer>")},
        {"bad real", doc("<real>one</real>")},
        {"text in true", doc("<true>yes</true>")},
        {"no such day", doc("<date>2013-02-30T00:00:00Z</date>")},
        {"date without zone", doc("<date>2013-02-01T00:00:00</date>")},
        {"bad base64", doc("<data>@@@@</data>")},
        {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b"},
        {"content after", doc("<true/>") + "<plist><true/></plist>"},
        {"too deep", doc(deep)},
    };
    for (const Case& c : cases) {
        Error error;
        // One bad element anywhere makes the whole result invalid; the reader does not return the
        // part it had already understood.
        const QVariant v = readPropertyList(c.xml, &error);
        EXPECT_FALSE(v.isValid()) << c.name;
        EXPECT_EQ(error.domain(), platform::kPropertyListErrorDomain) << c.name;
        EXPECT_EQ(error.code(), platform::PropertyListCorruptError) << c.name;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty()) << c.name;
    }
}

TEST(PropertyList, WritingWhatAPropertyListCannotHoldFails) {
    struct Case {
        const char* name;
        QVariant value;
    };
    // XML 1.0 has no way to write most control characters or half of a surrogate pair, so such
    // strings fail instead of giving a file no parser accepts. 1e12 seconds is more than 31,000
    // years, well past the four-digit years of a date. 2^63 is one beyond the signed range that
    // integers are read into. The nested cases show that a bad value deep inside fails the whole
    // write.
    const Case cases[] = {
        {"null", QVariant()},
        {"no date", QVariant::fromValue(Date())},
        {"date past year 9999", QVariant::fromValue(Date::fromReferenceSeconds(1e12))},
        {"control character", QString("a\x01z")},
        {"lone surrogate", QString(QChar(0xD800))},
        {"control character in a key", QVariantMap{{QString("k\x02"), 1}}},
        {"unsigned beyond signed range", QVariant::fromValue<quint64>(quint64(1) << 63)},
        {"unknown type nested", QVariantList{1, QVariant::fromValue(QSize(1, 2))}},
        {"null nested in a dict", QVariantMap{{"a", QVariant()}}},
    };
    for (const Case& c : cases) {
        Error error;
        // Failure is shown by empty bytes, so a caller that ignores the error still gets no
        // half-written text.
        EXPECT_TRUE(writePropertyList(c.value, &error).isEmpty()) << c.name;
        EXPECT_EQ(error.code(), platform::PropertyListUnsupportedError) << c.name;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty()) << c.name;
    }
}

TEST(PropertyList, FileWriteIsWholeOrNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("FailedBackups.plist");
    const QVariantList first{QVariantMap{{"path", "/a/b.txt"}, {"uniqueAccountName", "acct"}}};
    Error error;
    // Has to succeed for the rest to mean anything: the later checks compare the file with this
    // first content.
    ASSERT_TRUE(platform::writePropertyListToFile(first, path, &error)) << error.debugString().toStdString();
    EXPECT_EQ(platform::readPropertyListFromFile(path, &error), QVariant(first));

    // A value that cannot be written leaves the earlier file as it was.
    EXPECT_FALSE(platform::writePropertyListToFile(QVariantList{QVariant()}, path, &error));
    EXPECT_EQ(platform::readPropertyListFromFile(path), QVariant(first));

    // The writer does not create missing folders; it reports the same write error as for a full
    // disk.
    EXPECT_FALSE(platform::writePropertyListToFile(first, dir.filePath("missing/folder/x.plist"), &error));
    EXPECT_EQ(error.code(), platform::PropertyListFileWriteError);

    // A disk without room for the new text: said so, and the earlier file stays whole.
    QVariantList longer = first;
    // Twenty more entries outgrow the earlier file by far more than the 64 spare bytes allowed
    // next, so the new text cannot fit.
    for (int i = 0; i < 20; ++i) longer.append(first.first());
    platform::setFolderRoomForTesting(dir.path(), QFileInfo(path).size() + 64);
    EXPECT_FALSE(platform::writePropertyListToFile(longer, path, &error));
    platform::setFolderRoomForTesting(dir.path(), -1);
    EXPECT_EQ(error.code(), platform::PropertyListFileWriteError);
    // The error code is the same as for a missing folder, so the description is what tells the
    // user that the disk is full.
    EXPECT_TRUE(error.localizedDescription().startsWith("The disk is full: ")) << error.debugString().toStdString();
    EXPECT_EQ(platform::readPropertyListFromFile(path), QVariant(first));
    // Hidden files are listed as well, so a temporary file left behind by the failed writes would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"FailedBackups.plist"});

    EXPECT_FALSE(platform::readPropertyListFromFile(dir.filePath("nothing.plist"), &error).isValid());
    EXPECT_EQ(error.code(), platform::PropertyListFileReadError);
    EXPECT_EQ(error.userInfo().value(Error::kFilePathKey).toString(), dir.filePath("nothing.plist"));

    QFile bad(dir.filePath("bad.plist"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The right header followed by nonsense: the file can be read, but its content cannot. That is
    // why the code expected below is the corrupt one and not the read error given for a missing
    // file.
    bad.write("bplist00 garbage");
    bad.close();
    EXPECT_FALSE(platform::readPropertyListFromFile(bad.fileName(), &error).isValid());
    EXPECT_EQ(error.code(), platform::PropertyListCorruptError);
    // The path has to be in the error here too, although the fault was found while parsing bytes
    // that carry no file name.
    EXPECT_EQ(error.userInfo().value(Error::kFilePathKey).toString(), bad.fileName());
}

TEST(BinaryPropertyList, ReadsTheHandWrittenFixture) {
    const QByteArray bytes = binaryFixture();
    // 81 bytes of header, objects and offsets plus the 32-byte trailer. A slip in the hex text
    // stops the test here, before it can look like a fault in the reader.
    ASSERT_EQ(bytes.size(), 113);
    Error error;
    // Starts as the other format, so that a reader which never set it would be caught.
    PropertyListFormat format = PropertyListFormat::Xml;
    const QVariant value = readPropertyList(bytes, &error, &format);
    ASSERT_TRUE(error.isNull()) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(format, PropertyListFormat::Binary);
    EXPECT_EQ(value, QVariant(binaryFixtureValue()));
    EXPECT_EQ(value.toMap().value("list").toList().at(0).typeId(), QMetaType::LongLong);

    // What was read from binary writes out as XML and reads back the same.
    EXPECT_EQ(readPropertyList(writePropertyList(value)), value);
}

TEST(BinaryPropertyList, ReadsWideIntegersFloatsAndLongLengths) {
    BinaryBuilder b;
    const QByteArray text(20, 'x');  // longer than 14: the length follows as an integer object
    // In a marker the high half gives the kind and the low half the length; F there means that an
    // integer object with the length follows. Here 10 announces a one-byte integer and 14 hex is
    // 20.
    const int s = b.add("\x5f\x10\x14" + text);
    // The low half of an integer marker is a power of two: 13 stands for 2^3, so eight bytes
    // follow.
    const int neg = b.add(QByteArray::fromHex("13fffffffffffffffe"));  // 8 bytes, signed: -2
    // Sixteen bytes, but the upper eight are zero and the lower eight hold the largest qint64, so
    // the value still fits and must be accepted.
    const int big =
        b.add(QByteArray::fromHex("14"
                                  "0000000000000000"
                                  "7fffffffffffffff"));
    const int f = b.add(QByteArray::fromHex("223fc00000"));  // float 1.5
    // Integers below eight bytes have no sign: FFFFFFFF is 4294967295 here, not -1.
    const int u32 = b.add(QByteArray::fromHex("12ffffffff"));  // 4 bytes, unsigned
    // A5 is an array of five, followed by one reference byte for each element in order.
    const int arr = b.add(QByteArray::fromHex("a5") + char(s) + char(neg) + char(big) + char(f) + char(u32));
    const QVariant v = readPropertyList(b.finish(arr));
    EXPECT_EQ(v, QVariant(QVariantList{QString(text), QVariant::fromValue<qint64>(-2),
                                       QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max()), 1.5,
                                       QVariant::fromValue<qint64>(0xffffffffLL)}));
}

TEST(BinaryPropertyList, CorruptVariantsAreErrors) {
    const QByteArray good = binaryFixture();
    // Returns a copy of the fixture with bytes overwritten from the given position. As many bytes
    // go out as come in, so the total size and all other positions stay as documented at
    // binaryFixture.
    auto patched = [&](int at, const char* hex) {
        QByteArray b = good;
        const QByteArray bytes = QByteArray::fromHex(hex);
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    // The trailer starts at 81. Its numbers are big-endian, so a case that needs a small value
    // patches just the last byte: position 23 for the top object, 31 for the table.
    const int trailer = good.size() - 32;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Positions come from the fixture's layout. 70 + 4 is the offset entry of obj4; 40 is the
    // array's first reference, so writing 05 there makes obj5 contain itself; 41 gets 0B, which is
    // 11, while the last object is 10. At 45 the marker 14 turns the integer into a sixteen-byte
    // one whose upper half takes in bytes of its neighbours, so it no longer fits 64 bits. Cycles
    // need their own check, because every reference in them is valid.
    const Case cases[] = {
        {"object offset past the objects", patched(70 + 4, "60")},
        {"object offset inside the header", patched(70 + 4, "02")},
        {"array refers to itself", patched(40, "05")},
        {"dict holds itself", patched(12, "00")},
        {"reference past the last object", patched(41, "0b")},
        {"data length past the end", patched(58, "4f10ff")},
        {"length marker not an integer", patched(58, "4f42ff")},
        {"string length past the end", patched(30, "6f13")},
        {"huge object count", patched(trailer + 8, "ffffffffffffffff")},
        {"top object out of range", patched(trailer + 23, "0b")},
        {"offset table past the end", patched(trailer + 24, "00000000ffffffff")},
        {"offset table in the header", patched(trailer + 31, "04")},
        {"offset size zero", patched(trailer + 6, "00")},
        {"reference size nine", patched(trailer + 7, "09")},
        {"dict key not a string", patched(9, "06")},
        {"unknown marker", patched(48, "7f")},
        {"null object", patched(48, "00")},
        {"integer beyond 64 bits", patched(45, "14")},
        {"bad real size", patched(49, "21")},
        {"other version", patched(6, "3135")},
    };
    for (const Case& c : cases) {
        Error error;
        const QVariant v = readPropertyList(c.bytes, &error);
        EXPECT_FALSE(v.isValid()) << c.name;
        EXPECT_EQ(error.domain(), platform::kPropertyListErrorDomain) << c.name;
        EXPECT_FALSE(error.localizedFailureReason().isEmpty()) << c.name;
    }
}

TEST(BinaryPropertyList, EveryTruncationAndRandomDamageIsHandled) {
    const QByteArray good = binaryFixture();
    // Cuts after every possible length, from nothing up to one byte short. No shortened file may
    // pass, not even one that has lost just the last byte of its trailer.
    for (int n = 0; n < good.size(); ++n) {
        Error error;
        EXPECT_FALSE(readPropertyList(good.left(n), &error).isValid()) << "truncated to " << n;
        EXPECT_FALSE(error.isNull()) << "truncated to " << n;
    }
    // Damage anywhere either reads as some value or fails with an error: never a crash.
    QRandomGenerator random(20130701);
    for (int round = 0; round < 20000; ++round) {
        QByteArray b = good;
        const int flips = 1 + int(random.bounded(4));
        // Leaves the first eight bytes alone. With a damaged header the data would no longer be
        // taken for a binary list, and the round would not reach the code being tested.
        for (int i = 0; i < flips; ++i) b[8 + int(random.bounded(b.size() - 8))] = char(random.bounded(256));
        Error error;
        const QVariant v = readPropertyList(b, &error);
        // Exactly one of the two must hold: a valid value without an error, or an error without a
        // value.
        EXPECT_NE(v.isValid(), !error.isNull());
    }
}

TEST(BinaryPropertyList, SharedReferencesAreReadOnceAndDeepNestingIsRefused) {
    // 60 arrays, each holding the one before twice: 2^60 leaves if read naively.
    BinaryBuilder shared;
    int prev = shared.add("\x08");  // false
    // The indexes run from 0 to 60 and so fit the builder's one-byte references. Each array names
    // its predecessor twice, which doubles the number of leaves at every level while the file
    // grows by only a few bytes.
    for (int i = 0; i < 60; ++i) prev = shared.add(QByteArray("\xa2") + char(prev) + char(prev));
    const auto start = std::chrono::steady_clock::now();
    const QVariant v = readPropertyList(shared.finish(prev));
    // A generous limit: reading each object once takes next to no time, while expanding 2^60
    // leaves would not end at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(v.isValid());
    QVariant walk = v;
    int depth = 0;
    // Follows a single branch down. Comparing or printing the whole value would visit all 2^60
    // leaves, which is what the reader has to avoid.
    while (walk.typeId() == QMetaType::QVariantList) {
        walk = walk.toList().at(1);
        ++depth;
    }
    EXPECT_EQ(depth, 60);

    // Deeper nesting than the reader accepts is an error, not a stack overflow.
    // Object i is an array holding object i + 1; 1200 objects need two-byte refs.
    QByteArray objects = "bplist00";
    QList<int> offsets;
    for (int i = 0; i < 1200; ++i) {
        offsets.append(int(objects.size()));
        // The innermost object is a plain true, so the chain ends properly and has no cycle; depth
        // is its only fault.
        if (i == 1199) objects += '\x09';
        else objects += QByteArray("\xa1") + char(((i + 1) >> 8) & 0xff) + char((i + 1) & 0xff);
    }
    QByteArray bytes = objects;
    // The empty QByteArray in front makes this join bytes; two chars added directly would be
    // summed as integers.
    for (int off : offsets) bytes += QByteArray() + char((off >> 8) & 0xff) + char(off & 0xff);
    QByteArray trailer(32, '\0');
    trailer[6] = 2;
    trailer[7] = 2;
    // 1200 is 04 B0 in hexadecimal, placed in the last two bytes of the count field. The top
    // object stays 0, the outermost array, so that reading starts at the full depth.
    trailer[14] = char(1200 >> 8);
    trailer[15] = char(1200 & 0xff);
    trailer[29] = char((objects.size() >> 16) & 0xff);
    trailer[30] = char((objects.size() >> 8) & 0xff);
    trailer[31] = char(objects.size() & 0xff);
    Error error;
    EXPECT_FALSE(readPropertyList(bytes + trailer, &error).isValid());
    // Looks at the reason too, since a mistake in this hand-made layout would also give an error,
    // but a different one.
    EXPECT_TRUE(error.localizedFailureReason().contains("deep")) << error.localizedFailureReason().toStdString();
}
