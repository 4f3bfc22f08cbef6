#pragma once
// The decoded text of one report file with its metadata: recognises the file's
// report type and vendor, maps the header's columns to line properties, tells
// data, totals and footer lines apart, reads the report dates, and hands every
// data line to a consumer as a ReportLine.
//
// Report files are outside input: any text is read without failing. Line ends
// are LF, CR LF or a lone CR (a CR LF pair is one line end); a leading
// byte-order mark is ignored; fields are separated by TAB. A line that cannot
// be read (too few fields, a sale without units, units or a price that are no
// number the store can hold) is handed to the consumer as an error text naming the
// line and why, and reading stops.
//
// The header is parsed when the wrapper is made. The wrapper keeps the whole
// text and the positions of its lines; each line's objects live only while that
// line is read, unless the consumer keeps them. Used on one queue (the import's).
//
// A text read from a file holds a field longer than ReportText::kLongestHeldField
// by its start only (the cuts say where and how much was left out): such a field
// counts with its whole length (an identifier is refused, a name kept cut as any
// long name, a number refused) and is quoted with it; its end is not trimmed of
// white space, as it is not at hand.

#include "common/model/report_metadata.h"
#include "common/download_import/steps_reports/report_line.h"
#include "common/download_import/steps_reports/report_text.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/date.h"

#include <QHash>
#include <QString>
#include <QSet>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ReportDataWrapper {
public:
    // The consumer of the lines: exactly one of the line and the error text (a
    // null QString for none) is given; answer false to stop reading.
    using LineBlock = std::function<bool(const std::shared_ptr<ReportLine>& line, const QString& error)>;

    // A null metadata is replaced by an empty one. Without a converter the lines
    // carry no revenue in USD.
    static std::unique_ptr<ReportDataWrapper> wrapperWithReportContents(const QString& contents,
                                                                        std::shared_ptr<TVKReportMetadata> metadata,
                                                                        std::shared_ptr<CurrencyConverter> converter,
                                                                        ReportText::Cuts cuts = {});
    ReportDataWrapper(const QString& contents, std::shared_ptr<TVKReportMetadata> metadata,
                      std::shared_ptr<CurrencyConverter> converter, ReportText::Cuts cuts = {});
    ReportDataWrapper(const ReportDataWrapper&) = delete;
    ReportDataWrapper& operator=(const ReportDataWrapper&) = delete;

    // The key of a column name (already trimmed and lower-cased); null for none.
    static QString keyFromColumnName(const QString& columnName);
    // Its first TAB-separated field is "Total", or it holds "Total_Amount",
    // "Total_Rows" or "Total_Units".
    static bool isTotalsLine(QStringView line);
    // The line is "false" (the footer some reports end with).
    static bool isFalseLine(QStringView line);
    // A report date in US Pacific time; a two-digit year is read as such when the
    // four-digit reading fails or lies before 2007. No date for unreadable text.
    static platform::Date dateForDateString(const QString& text);

    // Reads every line after the header in file order (see the class comment).
    void parseReportLinesWithBlock(const LineBlock& block);
    // The first and second lines are kept up to this many characters.
    static constexpr qsizetype kMaxHeaderLineLength = 64 * 1024;
    // So that a text read with its long fields cut has the same first and second line.
    static_assert(ReportText::kLongestHeldField >= kMaxHeaderLineLength);

    // Reads the lines' fields now, on any thread, for a wrapper made without a
    // converter and handed to its import's queue afterwards (with
    // setCurrencyConverter): parseReportLinesWithBlock then only looks up the
    // currencies, converts the revenue and delivers. Each line keeps the report
    // dates known when it was read, as when reading while delivering. Does nothing
    // for a monthly free report whose dates (from its name) are not set yet, nor for
    // one of no known type (never imported).
    //
    // At most maxLines lines are read ahead: a line read ahead is held
    // until the report is delivered, and a report of a million lines would hold
    // them all. The lines past them are read while they are delivered, one at a
    // time, and their dates are not known before (a report's dates come from its
    // first dated line).
    void readLinesAhead(size_t maxLines = kMaxLinesReadAhead);
    static constexpr size_t kMaxLinesReadAhead = 20000;
    bool hasReadLinesAhead() const { return bool(m_readAhead); }
    // Lets go of the text once the lines read ahead are all that will be delivered:
    // it is not read again. False, keeping it, while lines are left to read.
    bool letGoOfContents();
    qsizetype linesReadAhead() const { return m_readAhead ? qsizetype(m_readAhead->size()) : 0; }
    // The report's dates once the lines read ahead are read: after readLinesAhead,
    // the dates its lines gave; before, the dates known now.
    const platform::Date& finalStartDate() const { return m_readAhead ? m_finalDates.startDate : m_startDate; }
    const platform::Date& finalEndDate() const { return m_readAhead ? m_finalDates.endDate : m_endDate; }
    void setCurrencyConverter(std::shared_ptr<CurrencyConverter> converter) { m_converter = std::move(converter); }
    // The codes of the currencies whose lines were delivered without revenue in
    // USD (no rate), in the order met; "(unknown currency)" for lines without one.
    const QStringList& currenciesWithoutRate() const { return m_currenciesWithoutRate; }

    // From the metadata, else from the file name (the result is stored into the
    // metadata); null when neither gives one.
    QString reportType();
    QString vendorId();
    // The vendor id a file name gives ("S_D_<vendor>_..." or "<vendor>_x_y");
    // null for none. Stores nothing.
    static QString parseFileNameForVendorIdWithPrefix(const QString& fileName);

    QString fileName() const { return m_metadata->fileName(); }
    std::optional<qint64> tarvekId() const { return m_metadata->tarvekId(); }
    const std::shared_ptr<TVKReportMetadata>& metadata() const { return m_metadata; }

    bool isEmpty() const;
    bool hasRows() const;
    bool reportLooksValid() const;
    bool isStub() const;
    bool isEmptyMonthlyFreeReport() const;
    bool isMonthlyFreeReport() const;
    bool isPaymentAdviceFile() const;
    bool isValidPaymentAdviceFile() const;

    // Setting a date string also sets its date.
    void setStartDateString(const QString& text);
    void setEndDateString(const QString& text);
    const QString& startDateString() const { return m_startDateString; }
    const QString& endDateString() const { return m_endDateString; }
    // The date strings as a message quotes them (outside_text::cut), with the whole
    // length of a field that was held by its start only.
    QString quotedStartDateString() const;
    QString quotedEndDateString() const;
    const platform::Date& startDate() const { return m_startDate; }
    const platform::Date& endDate() const { return m_endDate; }
    void setStartDate(const platform::Date& date) { m_startDate = date; }
    void setEndDate(const platform::Date& date) { m_endDate = date; }

    // Column names (trimmed, lower case) and their keys (a null text for none).
    const QStringList& columnNames() const { return m_columnNames; }
    const QStringList& keys() const { return m_keys; }
    const QString& firstLine() const { return m_firstLine; }
    const QString& secondLine() const { return m_secondLine; }  // null when there is none
    // The number of lines after the header (a trailing line end leaves an empty one).
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    const QString& reportContents() const { return m_contents; }  // null once let go of
    const std::shared_ptr<CurrencyConverter>& currencyConverter() const { return m_converter; }

private:
    struct LineSpan {
        qsizetype start;
        qsizetype length;
    };

    void parseHeader();
    QStringView lineAt(size_t index) const;
    // One line read: a report line to deliver, a line to pass over, the end of the
    // data (totals or footer) or an error text for the consumer (reading stops).
    // The report dates as known after some line was read.
    struct DateState {
        QString startDateString, endDateString;
        platform::Date startDate, endDate;
        qsizetype startLength = 0, endLength = 0;  // of the whole fields
    };
    struct ReadLine {
        enum Kind { Skip, Stop, Error, Line } kind = Skip;
        // Held here, not on a heap block of its own: the lines read ahead are handed
        // out as pointers into the vector that holds them (sharing its ownership).
        ReportLine line;
        QString error;
        size_t dates = 0;  // lines read ahead: the dates after this line (in m_aheadDates), restored when delivered
    };
    DateState dateState() const {
        return {m_startDateString, m_endDateString, m_startDate, m_endDate, m_startDateLength, m_endDateLength};
    }
    bool hasDateState(const DateState& state) const;
    void setDateState(const DateState& state);
    // Reads the line into `read` (its kind, and its report line or error text).
    void readLine(QStringView line, ReadLine& read);
    // The line's revenue in USD with the converter, its currency's rates looked up
    // once per currency and end date (a report is mostly in one currency).
    std::optional<platform::Decimal> revenueInUSD(const ReportLine& line, CurrencyConverter::CurrencyPtr* currency);
    // The identifier of a currency code as the converter gives it, looked up once
    // per code and reading (a report names a few currencies a thousand times).
    std::optional<qint64> currencyIdentifier(const QString& code);
    // The field's text, shared with the line before when that one had the same text
    // in the column: a product's lines follow one another and repeat its texts, so
    // they share one string each instead of making it again. A short text (a
    // country, currency or type code, which change from line to line) is shared
    // with every line of the report that has it.
    const QString& sharedField(qsizetype column, QStringView field);
    // The same for a name (ReportLine::Name): one past outside_names::kLongest is
    // made as the store keeps it, its start only, and shared with the line before
    // when that one's name kept the same start of the same length; *readLength is
    // then the name's length, else 0.
    const QString& sharedName(qsizetype column, QStringView field, qsizetype length, qsizetype* readLength);
    // The error text of a line with a number the store cannot hold (in that column),
    // or without units (column -1); each given with its whole length.
    QString unreadableLineError(QStringView line, qsizetype lineLength, qsizetype column, QStringView text,
                                qsizetype textLength) const;
    // How many characters of the line, or of the field ending where the view ends,
    // were left out when the text was read (the cuts).
    qsizetype droppedIn(QStringView line) const;
    qsizetype droppedAfter(QStringView field) const;
    // Converts and hands the line on; false to stop reading.
    bool deliverLine(ReadLine& read, const LineBlock& block);

    QString m_contents;
    ReportText::Cuts m_cuts;
    std::shared_ptr<TVKReportMetadata> m_metadata;
    std::shared_ptr<CurrencyConverter> m_converter;

    QStringList m_columnNames;
    QStringList m_keys;
    std::vector<ReportLine::TextSetter> m_setters;
    std::vector<ReportLine::ViewSetter> m_viewSetters;  // per column, where the text is not kept
    std::vector<bool> m_identifierColumns;  // per column, whether it holds an identifier
    std::vector<QString> m_lastFields;  // per column, the text the last line had
    std::vector<std::optional<ReportLine::Name>> m_nameColumns;  // per column, the name it holds
    // Per name column, when the last line's name was cut: its length and how much of
    // it m_lastFields holds.
    struct LastCut {
        qsizetype length = 0;
        qsizetype kept = 0;
    };
    std::vector<LastCut> m_lastCuts;
    std::vector<QStringView> m_fields;  // the fields of the line being read
    QHash<quint64, QString> m_shortFields;  // by their characters and length
    qsizetype m_startDateColumn = -1;
    qsizetype m_endDateColumn = -1;
    qsizetype m_productTypeColumn = -1;
    QString m_firstLine;
    QString m_secondLine;
    std::vector<LineSpan> m_lines;  // after the header, into m_contents

    QString m_startDateString;
    QString m_endDateString;
    qsizetype m_startDateLength = 0;
    qsizetype m_endDateLength = 0;
    platform::Date m_startDate;
    platform::Date m_endDate;
    std::shared_ptr<std::vector<ReadLine>> m_readAhead;
    std::vector<DateState> m_aheadDates;  // each state the dates went through while reading ahead
    DateState m_finalDates;
    // Short codes (up to three characters, with their length) and their identifiers.
    std::vector<std::pair<quint64, std::optional<qint64>>> m_currencyCodes;
    // The rates of the currencies met, for the end date they were looked up at.
    struct CurrencyRate {
        std::optional<qint64> identifier;
        CurrencyConverter::CurrencyPtr currency;
        std::optional<platform::Decimal> toUSD;
    };
    struct Rates {
        bool known = false;
        platform::Date date;
        std::optional<platform::Decimal> usdToUSD;
        std::vector<CurrencyRate> currencies;
        size_t last = 0;  // the entry the last line used
    } m_rates;
    QStringList m_currenciesWithoutRate;
};
