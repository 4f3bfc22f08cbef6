/*
 * Cuts the text of a store report into lines, turns each into a ReportLine and hands it to a
 * caller's block. The constructor splits the text into spans and maps the header's column names to
 * setters; readLine fills a line through them, and deliverLine adds its revenue in USD and calls
 * the block. readLinesAhead can do the reading earlier, after which letGoOfContents may free the
 * text. The report's dates are state shared by the lines: the first date text found sets them for
 * the lines that follow. Report type and vendor come from the metadata or, failing that, the file
 * name.
 */
#include "common/download_import/steps_reports/report_data_wrapper.h"

#include "common/model/report_dates.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "common/model/outside_names.h"
#include "common/model/report_types.h"
#include "common/services/remote/outside_text.h"
#include "platform/foundation/shared_texts.h"

#include <QHash>
#include <algorithm>
#include <QRegularExpression>
#include <QtDebug>

using platform::Date;

namespace {

// A line as the process log quotes it: a file that is no report may be one line
// of many megabytes. The length is the whole line's, of which the view may hold
// only the start.
QString quotedLine(QStringView line, qsizetype length) { return outside_text::cutStart(line, length); }

// readLine treats these three keys itself instead of through a setter: the dates belong to the
// whole report, and the product type has to wait until the line's other fields are set.
const QString kStartDateKey = QStringLiteral("startDate");
const QString kEndDateKey = QStringLiteral("endDate");
const QString kProductTypeKey = QStringLiteral("appleProductTypeIdentifier");

// The vendor id stands between the prefix and the next underscore. The prefix also tells the
// report type, so reportType and parseFileNameForVendorIdWithPrefix both rely on these texts.
const QString kDailyVendorPrefix = QStringLiteral("S_D_");
const QString kWeeklyVendorPrefix = QStringLiteral("S_W_");
const QString kMonthlyVendorPrefix = QStringLiteral("S_M_");
const QString kYearlyVendorPrefix = QStringLiteral("S_Y_");

constexpr QChar kTab = QLatin1Char('\t');

// The field without the white space around it; most fields have none.
QStringView trimmedField(QStringView field) {
    // front() and back() need at least one character, so an empty field leaves here.
    if (field.isEmpty()) return field;
    // A printable ASCII character at both ends means there is nothing to trim. Characters from
    // 0x7f up may be white space too (a no-break space, for one), so they take the slower way
    // through trimmed().
    const auto plain = [](QChar c) { return c.unicode() > u' ' && c.unicode() < 0x7f; };
    if (plain(field.front()) && plain(field.back())) return field;
    return field.trimmed();
}

// For a field that lost its end when the text was read: a blank at the end of the kept part stood
// inside the whole field, so it stays and counts in the length.
QStringView trimmedFieldStart(QStringView field) {
    qsizetype begin = 0;
    while (begin < field.size() && field[begin].isSpace()) ++begin;
    return field.mid(begin);
}

// Other white space is left alone. The second loop stops at begin, so a text of nothing but blanks
// gives an empty view and not a negative length.
QStringView trimmedOfSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// Maps the wordings of a column's header to one key. The names here must be lower case and without
// outer blanks, because parseHeader brings the header into that form before the look-up; an entry
// with a capital would not be found. A column whose key has no setter in ReportLine is passed over
// when lines are read, apart from the three keys above.
const QHash<QString, QString>& headerTable() {
    // Built at the first call and shared from then on; the language makes other threads wait while
    // one builds it.
    static const QHash<QString, QString> table = [] {
        const QString label = QStringLiteral("labelOrStudioOrNetworkOrDeveloperOrPublisher");
        const QString isrc = QStringLiteral("isrcOrIsbn");
        const QString company = QStringLiteral("companyName");
        const QString royalty = QStringLiteral("royaltyPriceString");
        const QString royaltyCurrency = QStringLiteral("royaltyCurrencyCodeString");
        const QString units = QStringLiteral("unitsString");
        const QString title = QStringLiteral("productName");
        const QString sku = QStringLiteral("vendorIdentifier");
        const QString country = QStringLiteral("countryCodeString");
        return QHash<QString, QString>{
            {QStringLiteral("label/studio/network"), label},
            {QStringLiteral("label/studio/network/developer/publisher"), label},
            {QStringLiteral("publisher"), label},
            {QStringLiteral("isrc"), isrc},
            {QStringLiteral("isrc/isbn"), isrc},
            {QStringLiteral("isbn"), isrc},
            {QStringLiteral("artist/show/developer"), company},
            {QStringLiteral("artist/show/developer/author"), company},
            {QStringLiteral("developer"), company},
            {QStringLiteral("artist / show"), company},
            {QStringLiteral("artist/show"), company},
            {QStringLiteral("author"), company},
            {QStringLiteral("partner share"), royalty},
            {QStringLiteral("royalty price"), royalty},
            {QStringLiteral("developer proceeds"), royalty},
            {QStringLiteral("publisher proceeds"), royalty},
            {QStringLiteral("partner share currency"), royaltyCurrency},
            {QStringLiteral("royalty currency"), royaltyCurrency},
            {QStringLiteral("currency of proceeds"), royaltyCurrency},
            {QStringLiteral("quantity"), units},
            {QStringLiteral("units"), units},
            {QStringLiteral("begin date"), kStartDateKey},
            {QStringLiteral("start date"), kStartDateKey},
            {QStringLiteral("end date"), kEndDateKey},
            {QStringLiteral("title"), title},
            {QStringLiteral("title/application"), title},
            {QStringLiteral("title / episode / season"), title},
            {QStringLiteral("vendor identifier"), sku},
            {QStringLiteral("sku"), sku},
            {QStringLiteral("country code"), country},
            {QStringLiteral("country of sale"), country},
            {QStringLiteral("apple identifier"), QStringLiteral("appleIdentifier")},
            {QStringLiteral("customer currency"), QStringLiteral("customerCurrencyCodeString")},
            {QStringLiteral("customer price"), QStringLiteral("customerPriceString")},
            {QStringLiteral("promo code"), QStringLiteral("promoCode")},
            {QStringLiteral("parent identifier"), QStringLiteral("parentIdentifier")},
            {QStringLiteral("product type identifier"), kProductTypeKey},
            {QStringLiteral("imprint"), QStringLiteral("imprint")},
        };
    }();
    return table;
}

}  // namespace

std::unique_ptr<ReportDataWrapper> ReportDataWrapper::wrapperWithReportContents(const QString& contents,
                                                                                std::shared_ptr<TVKReportMetadata> metadata,
                                                                                std::shared_ptr<CurrencyConverter> converter,
                                                                                ReportText::Cuts cuts) {
    return std::make_unique<ReportDataWrapper>(contents, std::move(metadata), std::move(converter), std::move(cuts));
}

// The header is parsed at once, so the column tables stand before a line is read. Later methods
// use the metadata without a null check, hence the empty one made here when none is given. The
// cuts must be sorted by their position in the contents: droppedIn and droppedAfter search them by
// halving.
ReportDataWrapper::ReportDataWrapper(const QString& contents, std::shared_ptr<TVKReportMetadata> metadata,
                                     std::shared_ptr<CurrencyConverter> converter, ReportText::Cuts cuts)
    : m_contents(contents),
      m_cuts(std::move(cuts)),
      m_metadata(metadata ? std::move(metadata) : std::make_shared<TVKReportMetadata>()),
      m_converter(std::move(converter)) {
    parseHeader();
}

// Expects the name trimmed and in lower case. An unknown name gives a null string, which
// parseHeader takes as a column without setters.
QString ReportDataWrapper::keyFromColumnName(const QString& columnName) { return headerTable().value(columnName); }

// The first field must be exactly "Total", so "Total\t\t12" is a totals line while "Total War\t12"
// is not; the three markers count anywhere in the line. readLine asks this about lines it cannot
// use otherwise, so a readable sale of a product called "Total" stays a sale.
bool ReportDataWrapper::isTotalsLine(QStringView line) {
    const qsizetype tab = line.indexOf(kTab);
    if ((tab < 0 ? line : line.left(tab)) == QLatin1String("Total")) return true;
    return line.contains(QLatin1String("Total_Amount")) || line.contains(QLatin1String("Total_Rows")) ||
           line.contains(QLatin1String("Total_Units"));
}

bool ReportDataWrapper::isFalseLine(QStringView line) { return line == QLatin1String("false"); }

// Reads the text as a day in the Pacific US time zone, first with the four-digit formats and then
// with a two-digit year. A first reading that falls before 2007 is held to be a misread year and
// gets the second try as well.
Date ReportDataWrapper::dateForDateString(const QString& text) {
    const platform::TimeZone pacific = tvk_pacificUSTimeZone();
    static const Date firstReportDay = tvk_dateFromReportString(QStringLiteral("01/01/2007"), pacific);
    const Date date = tvk_dateFromReportString(text, pacific);
    if (!date.isNull() && !kxf_before(date, firstReportDay)) return date;
    // The four-digit formats are strict, so "01/15/12" reads as nothing rather
    // than as the year 12: either way the text has a two-digit year.
    const Date shortYear = tvk_dateFromReportStringWithShortYear(text, pacific);
    // When the second try fails too, the first answer goes back as it is: null, or a date before
    // 2007.
    return shortYear.isNull() ? date : shortYear;
}

// Records lines as positions in m_contents instead of copying them, then builds the column tables.
// These run in parallel: one index means the same column in m_columnNames, m_keys, both setter
// lists and the identifier and name lists, so each pass of the loop must append to all of them.
void ReportDataWrapper::parseHeader() {
    const QChar* data = m_contents.constData();
    const qsizetype size = m_contents.size();
    // A byte-order mark that survived decoding is not part of the first column name.
    qsizetype pos = (size > 0 && data[0] == QChar(0xFEFF)) ? 1 : 0;
    std::vector<LineSpan> all;
    qsizetype start = pos;
    while (pos < size) {
        const QChar c = data[pos];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // The span leaves out the line end. "a\tb\r\nc" gives the spans {0, 3} and {5, 1}: at
            // the CR the position steps over the LF as well, and the next line starts at 5.
            all.push_back({start, pos - start});
            // CR LF is one line end, so a CR LF file reads exactly like an LF file.
            if (c == QLatin1Char('\r') && pos + 1 < size && data[pos + 1] == QLatin1Char('\n')) ++pos;
            start = ++pos;
        } else {
            ++pos;
        }
    }
    // What follows the last line end is a line too, even when it is empty. So there is at least
    // one span and all[0] exists for an empty text; a file ending in a line break gets an empty
    // last line, which readLine skips.
    all.push_back({start, size - start});

    // No report's header comes near the cap; a longer first or second line (junk)
    // is kept only in part, so that the text is not copied whole once more.
    const auto headerLine = [&](const LineSpan& span) {
        return QStringView(m_contents).mid(span.start, std::min(span.length, kMaxHeaderLineLength));
    };
    // Trimming removes tabs at the end as well, so "Title\tUnits\t" makes two columns, not three.
    // Lines may then have more fields than there are columns, which readLine accepts.
    m_firstLine = headerLine(all[0]).trimmed().toString();
    if (all.size() > 1) m_secondLine = headerLine(all[1]).toString();
    m_lines.assign(all.begin() + 1, all.end());
    // Without a header the column tables stay empty and reportLooksValid answers false, whatever
    // lines follow.
    if (m_firstLine.isEmpty()) return;

    const QStringList names = m_firstLine.split(kTab);
    for (qsizetype column = 0; column < names.size(); ++column) {
        const QString name = kxf_trim(names[column]).toLower();
        const QString key = keyFromColumnName(name);
        m_columnNames.append(name);
        m_keys.append(key);
        ReportLine::TextSetter setter = nullptr;
        if (key == kStartDateKey) m_startDateColumn = column;
        else if (key == kEndDateKey) m_endDateColumn = column;
        else if (key == kProductTypeKey) m_productTypeColumn = column;
        else if (!key.isNull()) setter = ReportLine::textSetterForKey(key);
        // A column gets at most one of the two setters, and the view setter wins: it reads the
        // field where it lies, without a copy, and can refuse the value.
        const ReportLine::ViewSetter viewSetter = key.isNull() ? nullptr : ReportLine::viewSetterForKey(key);
        m_setters.push_back(viewSetter ? nullptr : setter);
        m_viewSetters.push_back(viewSetter);
        m_identifierColumns.push_back(!key.isNull() && ReportLine::isIdentifierKey(key));
        m_nameColumns.push_back(setter && !viewSetter ? ReportLine::nameForKey(key) : std::nullopt);
    }
    // sharedField and sharedName index these by column, so they need one entry for each.
    m_lastFields.resize(m_setters.size());
    m_lastCuts.resize(m_setters.size());
}

// Index 0 is the line after the header. The view points into m_contents and is of no use once
// letGoOfContents has dropped the text.
QStringView ReportDataWrapper::lineAt(size_t index) const {
    return QStringView(m_contents).mid(m_lines[index].start, m_lines[index].length);
}

// Delivers the lines in file order until the block answers false, a totals line ends the report or
// a line cannot be parsed; in the last case the block gets a null line and the message. Lines read
// ahead come first, the others are read from the text.
void ReportDataWrapper::parseReportLinesWithBlock(const LineBlock& block) {
    if (!block) return;
    ReportLine::loadSaleTypeMaps();
    // Each reading warns afresh about the currencies it finds no rate for.
    m_currenciesWithoutRate.clear();
    // The converter may have changed since the last reading.
    m_currencyCodes.clear();
    m_rates = Rates();
    size_t first = 0;
    if (m_readAhead) {
        // Each line is delivered with the report dates known when it was read, as
        // when reading while delivering (the dates may first appear on a later line).
        for (ReadLine& read : *m_readAhead) {
            setDateState(m_aheadDates[read.dates]);
            if (!deliverLine(read, block)) return;
        }
        // The lines past those read ahead (a long report) are read now, after the
        // dates the last one left.
        first = m_readAhead->size();
    }
    for (size_t i = first; i < m_lines.size(); ++i) {
        ReadLine read;
        readLine(lineAt(i), read);
        if (!deliverLine(read, block)) return;
    }
}

// Does the reading half of parseReportLinesWithBlock beforehand, for at most maxLines lines, and
// keeps the results with the dates that held at each line. A second call changes nothing.
void ReportDataWrapper::readLinesAhead(size_t maxLines) {
    // A monthly free report takes its dates from its name, and every line must get
    // them: until they are set its lines are read as they are delivered.
    if (m_readAhead || (isMonthlyFreeReport() && m_startDateString.isEmpty())) return;
    // A report of no known type is never imported: its lines are not read.
    if (reportType().isNull()) return;
    ReportLine::loadSaleTypeMaps();
    const DateState before = dateState();
    const size_t ahead = std::min(m_lines.size(), maxLines);
    auto lines = std::make_shared<std::vector<ReadLine>>(ahead);
    m_aheadDates.assign(1, before);
    size_t read = 0;
    while (read < ahead) {
        ReadLine& line = (*lines)[read++];
        readLine(lineAt(read - 1), line);
        // The dates are set once, from the first line that has them: a state is kept
        // per change, not per line.
        if (!hasDateState(m_aheadDates.back())) m_aheadDates.push_back(dateState());
        // An index into m_aheadDates instead of a copy of the dates. If the dates first appear on
        // the second line, that line and those after it point at a later state than the first line
        // does.
        line.dates = m_aheadDates.size() - 1;
        // Reading stops where delivering would.
        if (line.kind == ReadLine::Stop || line.kind == ReadLine::Error) break;
    }
    // Drops the unused places, so the size tells how far the reading came. A Stop or Error line
    // stays as the last entry: delivering it ends the parse before the loop over the unread lines
    // is reached.
    lines->resize(read);
    m_finalDates = dateState();
    // Until the lines are delivered the wrapper knows what it knew before.
    setDateState(before);
    m_readAhead = std::move(lines);
}

// Frees the text once delivering no longer needs it: when all lines were read ahead, or when
// reading met a Stop or Error line, past which nothing is delivered. With 1000 of 5000 lines read
// and an ordinary line last, it answers false and keeps the text for the other 4000.
bool ReportDataWrapper::letGoOfContents() {
    if (!m_readAhead) return false;
    // The test for empty comes first because back() needs an element; a report without lines has
    // none, and its text may go.
    const bool stopped =
        !m_readAhead->empty() && (m_readAhead->back().kind == ReadLine::Stop || m_readAhead->back().kind == ReadLine::Error);
    if (!stopped && m_readAhead->size() < m_lines.size()) return false;
    m_contents = QString();
    return true;
}

// Compares the texts by their shared buffer and not by their characters, which is cheap enough for
// each line. Equal texts in separate buffers count as different; in readLinesAhead that costs one
// more stored state but changes no date.
bool ReportDataWrapper::hasDateState(const DateState& state) const {
    return m_startDateString.isSharedWith(state.startDateString) && m_endDateString.isSharedWith(state.endDateString) &&
           m_startDateLength == state.startLength && m_endDateLength == state.endLength && m_startDate == state.startDate &&
           m_endDate == state.endDate;
}

// Puts back dates that were parsed before, field by field; going through setStartDateString would
// parse the text again for each line.
void ReportDataWrapper::setDateState(const DateState& state) {
    // Set for every line delivered, mostly to the texts it holds already.
    if (!m_startDateString.isSharedWith(state.startDateString)) m_startDateString = state.startDateString;
    if (!m_endDateString.isSharedWith(state.endDateString)) m_endDateString = state.endDateString;
    m_startDateLength = state.startLength;
    m_endDateLength = state.endLength;
    m_startDate = state.startDate;
    m_endDate = state.endDate;
}

namespace {

// A text of up to three characters as one number: its characters and its length.
quint64 shortTextKey(QStringView text) {
    // The length takes bits 48 to 63 and each character 16 bits below it: "USD" gives
    // 0x0003004400530055. A fourth character would land on the length, so callers must keep to
    // three.
    quint64 key = quint64(text.size()) << 48;
    for (qsizetype i = 0; i < text.size(); ++i) key |= quint64(text[i].unicode()) << (16 * i);
    return key;
}

}  // namespace

// Gives equal fields one common text, so a country code found on thousands of lines is stored
// once. It tries the column's last text, then the table of short texts, which serves all columns,
// then the shared texts. The reference shows the column's last text and changes with the next call
// for that column, so it must be copied before then.
const QString& ReportDataWrapper::sharedField(qsizetype column, QStringView field) {
    QString& last = m_lastFields[size_t(column)];
    if (last == field) return last;
    // Three characters are the most shortTextKey can tell apart.
    if (field.size() <= 3) {
        QString& shared = m_shortFields[shortTextKey(field)];
        // operator[] adds a null string for a new key, so null marks a text met for the first
        // time.
        if (shared.isNull()) shared = field.toString();
        last = shared;
    } else {
        // A long name is the copy the store hands out of it too.
        last = platform::shared_texts::share(field);
    }
    return last;
}

// The field may be only the kept start of a name; length is that of the whole name. readLength
// comes back as 0 for a name kept whole and as the full length for one that is cut.
const QString& ReportDataWrapper::sharedName(qsizetype column, QStringView field, qsizetype length, qsizetype* readLength) {
    LastCut& cut = m_lastCuts[size_t(column)];
    if (length <= outside_names::kLongest) {
        *readLength = 0;
        // The column's last text is now a short one. An old cut left here could make the next long
        // name be compared with the wrong text.
        cut = {};
        return sharedField(column, field);
    }
    // Of the same length and the same kept start, the two cut names are one text.
    *readLength = length;
    QString& last = m_lastFields[size_t(column)];
    const qsizetype kept = outside_names::keptLength(field);
    if (cut.length == length && cut.kept == kept && QStringView(last).left(kept) == field.left(kept)) return last;
    last = outside_names::bounded(field, length);
    cut = {length, kept};
    return last;
}

// Counts the characters left out of a line when the text was read, so that messages can give its
// true length. The line must be a view into m_contents, as its position is worked out from its
// address. For a line at 100 with 90 characters, cuts at 120 (5000 dropped) and 180 (300 dropped)
// add up to 5300, a true length of 5390.
qsizetype ReportDataWrapper::droppedIn(QStringView line) const {
    if (m_cuts.empty()) return 0;
    // A cut lies inside its line or at its end, never where the next one starts.
    const qsizetype start = line.data() - m_contents.constData();
    auto it = std::lower_bound(m_cuts.cbegin(), m_cuts.cend(), start, [](const auto& cut, qsizetype at) { return cut.at < at; });
    qsizetype dropped = 0;
    for (; it != m_cuts.cend() && it->at <= start + line.size(); ++it) dropped += it->dropped;
    return dropped;
}

// Answers for a cut exactly at the field's end, and 0 otherwise. It needs the field before
// trimming: trimming could move the end away from the cut.
qsizetype ReportDataWrapper::droppedAfter(QStringView field) const {
    const qsizetype end = field.data() + field.size() - m_contents.constData();
    const auto it =
        std::lower_bound(m_cuts.cbegin(), m_cuts.cend(), end, [](const auto& cut, qsizetype at) { return cut.at < at; });
    return it != m_cuts.cend() && it->at == end ? it->dropped : 0;
}

// Fills read and sets its kind, which tells deliverLine what to do. It also moves the report's
// dates and the remembered field texts and reuses m_fields, so lines must be read in file order
// and not from two threads at once.
void ReportDataWrapper::readLine(QStringView line, ReadLine& read) {
    // The default for the early returns below: a line left without another kind is passed over and
    // the report goes on.
    read.kind = ReadLine::Skip;
    // Split at every TAB, empty fields kept, into views that are reused line after line.
    std::vector<QStringView>& fields = m_fields;
    fields.clear();
    // A line with n tabs gives n + 1 fields: "a\t\tb" gives "a", "" and "b", and an empty line
    // gives one empty field.
    for (qsizetype start = 0;;) {
        const qsizetype tab = line.indexOf(kTab, start);
        if (tab < 0) {
            fields.emplace_back(line.data() + start, line.size() - start);
            break;
        }
        fields.emplace_back(line.data() + start, tab - start);
        start = tab + 1;
    }
    const qsizetype columnCount = m_columnNames.size();
    // Asked once per line; at 0 the search for a cut behind each field is spared.
    const qsizetype dropped = droppedIn(line);
    const qsizetype lineLength = line.size() + dropped;
    // Too few fields is the only wrong count. Fields beyond the header's columns are ignored, as
    // the loop below ends at columnCount.
    if (qsizetype(fields.size()) < columnCount) {
        // Fewer than two characters besides spaces and tabs is taken for a blank line, not for a
        // broken one.
        if (trimmedOfSpacesAndTabs(line).size() < 2) return;
        if (isTotalsLine(line) || isFalseLine(line)) {
            read.kind = ReadLine::Stop;
            return;
        }
        read.kind = ReadLine::Error;
        // The line goes in last on purpose: each arg() replaces the lowest marker left, so a "%2"
        // inside quoted text would be filled by a later call.
        read.error = QStringLiteral("Could not parse report line.  Expected %1 columns but found %2.  line: %3")
                         .arg(columnCount)
                         .arg(qsizetype(fields.size()))
                         .arg(quotedLine(line, lineLength));
        return;
    }

    ReportLine* const reportLine = &read.line;
    // deliverLine compares this converter with the wrapper's to learn whether the currency
    // identifiers still have to be set.
    if (m_converter) reportLine->setCurrencyConverter(m_converter);
    bool anyField = false;
    QString productTypeCode;
    // The first number that cannot be held or identifier too long, and its column.
    qsizetype unreadableColumn = -1;
    QStringView unreadable;
    qsizetype unreadableLength = 0;
    for (qsizetype column = 0; column < columnCount; ++column) {
        // A field cut when read ends in the part left out: only its start is trimmed.
        const qsizetype fieldDropped = dropped ? droppedAfter(fields[size_t(column)]) : 0;
        const QStringView field = fieldDropped ? trimmedFieldStart(fields[size_t(column)]) : trimmedField(fields[size_t(column)]);
        const qsizetype length = field.size() + fieldDropped;
        // An empty field leaves its attribute as a new line has it and is no error here; missing
        // units are caught after the loop.
        if (length == 0) continue;
        anyField = true;
        if (column == m_startDateColumn) {
            // The first line with a date text sets it for the report, and different dates on later
            // lines are ignored. A text set before reading, as for a monthly free report, wins in
            // the same way.
            if (m_startDateString.isEmpty()) {
                setStartDateString(field.toString());
                // Must follow the setter, which has just stored the length of the kept text; this
                // one is the length of the whole field.
                m_startDateLength = length;
            }
        } else if (column == m_endDateColumn) {
            if (m_endDateString.isEmpty()) {
                setEndDateString(field.toString());
                m_endDateLength = length;
            }
        } else if (column == m_productTypeColumn) {
            productTypeCode = sharedField(column, field);
        } else if (const ReportLine::ViewSetter viewSetter = m_viewSetters[size_t(column)]) {
            // No number the store holds has tens of thousands of characters.
            if ((fieldDropped || !(reportLine->*viewSetter)(field)) && unreadableColumn < 0) {
                // Only noted, with the loop going on: a totals line may hold such values too, and
                // whether this is one is settled after the loop.
                unreadableColumn = column;
                unreadable = field;
                unreadableLength = length;
            }
        } else if (const ReportLine::TextSetter setter = m_setters[size_t(column)]) {
            // Refused before it is copied: an identifier of megabytes is no key.
            if (length > ReportLine::kLongestIdentifier && m_identifierColumns[size_t(column)]) {
                if (unreadableColumn < 0) {
                    unreadableColumn = column;
                    unreadable = field;
                    unreadableLength = length;
                }
                continue;
            }
            // An overlong name is cut and kept where an overlong identifier is refused; readLength
            // tells the line how long the name was, with 0 for one that was not cut.
            if (const std::optional<ReportLine::Name> name = m_nameColumns[size_t(column)]) {
                qsizetype readLength = 0;
                const QString& text = sharedName(column, field, length, &readLength);
                reportLine->setNameAsRead(*name, text, readLength);
                continue;
            }
            (reportLine->*setter)(sharedField(column, field));
        }
    }
    // A line may have all its tabs and still hold nothing but blanks; it is skipped like an empty
    // one.
    if (!anyField) return;

    // Set after the loop because the date columns may stand behind others. A line with empty date
    // fields gets the report's dates this way.
    reportLine->setStartDate(m_startDate);
    reportLine->setEndDate(m_endDate);
    // Last: the sale type depends on the units, royalty price and promo code.
    reportLine->setAppleProductTypeIdentifier(productTypeCode);

    // A sale counts its units: without them it would count none.
    const bool unitsMissing = !reportLine->units() && !reportLine->hasUnrecognizedSaleType();
    // A totals line with as many tabs as the header gets this far and fails in one of these ways.
    // It has to be recognised before the errors below, or the end of a good report would be taken
    // for a broken line.
    if (unreadableColumn >= 0 || unitsMissing || reportLine->hasUnrecognizedSaleType()) {
        const QStringView trimmed = trimmedOfSpacesAndTabs(line);
        if (isTotalsLine(trimmed) || isFalseLine(trimmed)) {
            read.kind = ReadLine::Stop;
            return;
        }
    }
    // A number that cannot be read or missing units end the whole reading with an error, since the
    // sums would be wrong. An unknown sale type, below, costs just its line and a warning.
    if (unreadableColumn >= 0 || unitsMissing) {
        read.kind = ReadLine::Error;
        read.error = unreadableLineError(line, lineLength, unreadableColumn, unreadable, unreadableLength);
        return;
    }
    if (reportLine->hasUnrecognizedSaleType()) {
        qWarning().noquote() << QStringLiteral(
                                    "The report parser was unable to identify a sale type for report line: '%1'. "
                                    "This is either a problem with the format, an unrecognized sale type, or an "
                                    "unrecognized promo code type.")
                                    .arg(quotedLine(line, lineLength));
        return;
    }
    read.kind = ReadLine::Line;
}

// Column -1 stands for missing units; otherwise it is the column of the first value that was
// refused.
QString ReportDataWrapper::unreadableLineError(QStringView line, qsizetype lineLength, qsizetype column, QStringView text,
                                               qsizetype textLength) const {
    QString why;
    if (column < 0) {
        why = QStringLiteral("It has no units");
    } else {
        // The header has several names for the units column, so it is told by its setter and not
        // by its name.
        const bool units = m_viewSetters[size_t(column)] == ReportLine::viewSetterForKey(QStringLiteral("unitsString"));
        const QString rule = m_identifierColumns[size_t(column)] ? ReportLine::identifierRule()
                             : units                             ? ReportLine::unitsRule()
                                                                 : ReportLine::priceRule();
        // The three texts go in with one arg() call, so a "%2" inside a value from the file stays
        // as it is. The column is quoted in the lower-case form parseHeader keeps.
        why = QStringLiteral("The value \"%1\" of the column \"%2\" %3")
                  .arg(quotedLine(text, textLength), m_columnNames[column], rule);
    }
    return QStringLiteral("Could not parse report line.  %1.  line: %2").arg(why, quotedLine(line, lineLength));
}

// Completes a line for the block and answers whether to go on: true for a skipped line, false
// after a totals line or an error, and the block's own answer for a delivered line.
bool ReportDataWrapper::deliverLine(ReadLine& read, const LineBlock& block) {
    switch (read.kind) {
        case ReadLine::Skip:
            return true;
        case ReadLine::Stop:
            return false;
        case ReadLine::Error:
            block(nullptr, read.error);
            return false;
        case ReadLine::Line:
            break;
    }
    // A line read ahead stays in the wrapper's lines, which it shares: they are freed
    // with the report, on the thread that frees the report (the one that read it).
    const std::shared_ptr<ReportLine> reportLine =
        m_readAhead ? std::shared_ptr<ReportLine>(m_readAhead, &read.line) : std::make_shared<ReportLine>(std::move(read.line));
    if (reportLine->currencyConverter() != m_converter) {
        // Read ahead without the converter, which belongs to the import's queue.
        reportLine->setCurrencyConverter(m_converter);
        // Has to happen before revenueInUSD, which finds the rate by the royalty currency's
        // identifier. A line without a code keeps its identifier unset.
        if (!reportLine->royaltyCurrencyCode().isNull())
            reportLine->setRoyaltyCurrencyIdentifier(currencyIdentifier(reportLine->royaltyCurrencyCode()));
        if (!reportLine->customerCurrencyCode().isNull())
            reportLine->setCustomerCurrencyIdentifier(currencyIdentifier(reportLine->customerCurrencyCode()));
    }
    CurrencyConverter::CurrencyPtr royaltyCurrency;
    const std::optional<platform::Decimal> revenueInUSD = this->revenueInUSD(*reportLine, &royaltyCurrency);
    // A line without a rate is still delivered, with no USD revenue, so its units are not lost.
    reportLine->setRevenueInUSD(revenueInUSD);
    if (!revenueInUSD) {
        // Once per currency and file: a file is usually all in one currency.
        const QString currency = royaltyCurrency ? royaltyCurrency->code() : QStringLiteral("(unknown currency)");
        if (!m_currenciesWithoutRate.contains(currency)) {
            m_currenciesWithoutRate.append(currency);
            qWarning().noquote()
                << QStringLiteral("No revenue in USD for %1 lines of report %2: no exchange rate").arg(currency, fileName());
        }
    }
    return block(reportLine, QString());
}

// Remembers the converter's answers by code, "none" included, so an unknown code is asked for once
// per reading. A plain list will do for the few currencies of a file. Codes of more than three
// characters do not fit the key and go straight to the converter.
std::optional<qint64> ReportDataWrapper::currencyIdentifier(const QString& code) {
    if (!m_converter) return std::nullopt;
    if (code.size() > 3) return m_converter->identifierForCode(code);
    const quint64 key = shortTextKey(code);
    for (const auto& [known, identifier] : m_currencyCodes)
        if (known == key) return identifier;
    const std::optional<qint64> identifier = m_converter->identifierForCode(code);
    m_currencyCodes.emplace_back(key, identifier);
    return identifier;
}

// Converts the line's revenue with the rates of the report's end date. The currency comes back
// through the parameter even when there is no rate, as the warning in deliverLine names it.
std::optional<platform::Decimal> ReportDataWrapper::revenueInUSD(const ReportLine& line,
                                                                 CurrencyConverter::CurrencyPtr* currency) {
    if (!m_converter) {
        *currency = line.royaltyCurrency();
        return std::nullopt;
    }
    Rates& rates = m_rates;
    // The flag is needed besides the date: without it, fresh rates could pass for rates looked up
    // for a null end date.
    if (!rates.known || !(rates.date == m_endDate)) {
        // The rates hold for one end date: a report rarely has another.
        rates.known = true;
        rates.date = m_endDate;
        rates.currencies.clear();
        rates.last = 0;
        const CurrencyConverter::CurrencyPtr usd = m_converter->usdCurrency();
        rates.usdToUSD = usd ? usd->rateToUSDAtDate(m_endDate) : std::nullopt;
    }
    const std::optional<qint64>& identifier = line.royaltyCurrencyIdentifier();
    // Lines in the same currency as the one before need a single comparison. The check of the size
    // covers the empty list after a reset.
    if (rates.last >= rates.currencies.size() || rates.currencies[rates.last].identifier != identifier) {
        const auto found = std::find_if(rates.currencies.cbegin(), rates.currencies.cend(),
                                        [&](const CurrencyRate& rate) { return rate.identifier == identifier; });
        // If the currency is new, this is the list's size, which is the very place push_back
        // fills: with two currencies known, last becomes 2 and the third is stored at 2.
        rates.last = size_t(found - rates.currencies.cbegin());
        if (found == rates.currencies.cend()) {
            CurrencyConverter::CurrencyPtr from = m_converter->currencyForIdentifier(identifier);
            std::optional<platform::Decimal> toUSD = from ? from->rateToUSDAtDate(m_endDate) : std::nullopt;
            // A currency the converter does not know is stored as well, with a null pointer, so
            // later lines get their "none" without another look-up.
            rates.currencies.push_back({identifier, std::move(from), std::move(toUSD)});
        }
    }
    const CurrencyRate& rate = rates.currencies[rates.last];
    *currency = rate.currency;
    // As CurrencyConverter::convertToUSD works it out, with the rates looked up once.
    if (!rate.currency) return std::nullopt;
    return CurrencyConverter::convertWithRates(line.revenue(), rate.toUSD, rates.usdToUSD);
}

// A type already in the metadata wins; otherwise the file name decides and the result is stored
// there. "S_W_123_20120115.txt" is weekly and "123_0112_US.txt" monthly financial. For the monthly
// prefix the header's columns tell free from paid reports. An unknown name gives a null string,
// which stops readLinesAhead.
QString ReportDataWrapper::reportType() {
    if (!m_metadata->reportType().isEmpty()) return m_metadata->reportType();
    const QString name = m_metadata->fileName();
    // "<digits>_MMYY_CC.txt" anywhere in the name: the leading digits may be none, so
    // they add nothing to the search but a scan of every run of digits from each start.
    static const QRegularExpression monthlyFinancialName(QStringLiteral("_\\d{4}_\\w\\w.txt"),
                                                         QRegularExpression::UseUnicodePropertiesOption);
    QString type;
    if (name.startsWith(kDailyVendorPrefix) || name.startsWith(QLatin1String("dailyReportWithDate"))) type = TVKReportTypeDaily;
    else if (name.startsWith(kWeeklyVendorPrefix) || name.startsWith(QLatin1String("weeklyReportWithEndDate")))
        type = TVKReportTypeWeekly;
    else if (name.startsWith(kMonthlyVendorPrefix))
        type = isMonthlyFreeReport() ? TVKReportTypeMonthlyFree : TVKReportTypeMonthly;
    else if (name.startsWith(kYearlyVendorPrefix)) type = TVKReportTypeYearly;
    else if (name.startsWith(QLatin1String("monthlyFreeReportWithDateRange"))) type = TVKReportTypeMonthlyFree;
    else if (!name.isEmpty() && monthlyFinancialName.match(name).hasMatch()) type = TVKReportTypeMonthlyFinancial;
    // An unknown type is not stored, so a later call looks at the name again.
    if (!type.isNull()) m_metadata->setReportType(type);
    return type;
}

// "S_D_123_20120115.txt" gives "123", the part between the prefix and the next underscore. Without
// a known prefix the name must have exactly three parts: "123_0112_US.txt" gives "123", while
// "a_b.txt" gives a null string.
QString ReportDataWrapper::parseFileNameForVendorIdWithPrefix(const QString& fileName) {
    for (const QString& prefix : {kDailyVendorPrefix, kWeeklyVendorPrefix, kMonthlyVendorPrefix, kYearlyVendorPrefix}) {
        if (!fileName.startsWith(prefix)) continue;
        const QString rest = fileName.mid(prefix.size());
        const qsizetype underscore = rest.indexOf(QLatin1Char('_'));
        const QString vendor = underscore < 0 ? rest : rest.left(underscore);
        return vendor.isEmpty() ? QString() : vendor;
    }
    const QStringList parts = fileName.split(QLatin1Char('_'));
    if (parts.size() == 3 && !parts[0].isEmpty()) return parts[0];
    return QString();
}

// An id already in the metadata wins over the one in the file name; the latter is stored there for
// the next call.
QString ReportDataWrapper::vendorId() {
    if (!m_metadata->vendorAppleId().isEmpty()) return m_metadata->vendorAppleId();
    const QString vendor = parseFileNameForVendorIdWithPrefix(m_metadata->fileName());
    m_metadata->setVendorAppleId(vendor);
    return vendor;
}

// Looks at the trimmed first line alone, so a text that starts with a blank line counts as empty.
bool ReportDataWrapper::isEmpty() const { return m_firstLine.isEmpty(); }

// Blank lines count too, so true does not promise a sale line.
bool ReportDataWrapper::hasRows() const { return !m_lines.empty(); }

// Checks for a header and a line below it; whether the column names are known ones is not looked
// at.
bool ReportDataWrapper::reportLooksValid() const { return !m_columnNames.isEmpty() && hasRows(); }

bool ReportDataWrapper::isStub() const { return m_firstLine.contains(QLatin1String("Stub Report File")); }

// The note may stand in place of the header or right below it, so both lines are searched; the
// match is case-sensitive.
bool ReportDataWrapper::isEmptyMonthlyFreeReport() const {
    const QLatin1String marker("no free transactions");
    return m_firstLine.contains(marker) || m_secondLine.contains(marker);
}

// Told by the columns: a developer column but neither of these two date columns, which is why such
// a report needs its dates from elsewhere. The names are compared in lower case, as parseHeader
// stores them.
bool ReportDataWrapper::isMonthlyFreeReport() const {
    return m_columnNames.contains(QLatin1String("developer")) && !m_columnNames.contains(QLatin1String("begin date")) &&
           !m_columnNames.contains(QLatin1String("end date"));
}

bool ReportDataWrapper::isPaymentAdviceFile() const { return m_metadata->fileName().contains(QLatin1String("_PYMT")); }

// Searches the text itself, so it has to be asked before letGoOfContents drops it.
bool ReportDataWrapper::isValidPaymentAdviceFile() const {
    return isPaymentAdviceFile() && !m_contents.contains(QLatin1String("You backtracked too far."));
}

// Text, length and date are set together so that they belong to each other. A text that is no date
// still counts as set: readLine takes no later one, and the date stays null.
void ReportDataWrapper::setStartDateString(const QString& text) {
    m_startDateString = text;
    m_startDateLength = text.size();
    m_startDate = dateForDateString(text);
}

void ReportDataWrapper::setEndDateString(const QString& text) {
    m_endDateString = text;
    m_endDateLength = text.size();
    m_endDate = dateForDateString(text);
}

// Uses the length the field had in the file, so a text that was cut is quoted with its true
// length.
QString ReportDataWrapper::quotedStartDateString() const { return quotedLine(m_startDateString, m_startDateLength); }

QString ReportDataWrapper::quotedEndDateString() const { return quotedLine(m_endDateString, m_endDateLength); }
