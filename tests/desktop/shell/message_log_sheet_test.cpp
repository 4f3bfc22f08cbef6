// The message log sheet: the details and copy texts of a selection, and the sheet over
// the document's real log (shown once through the sheet queue, cleared entries
// hidden, the picture following unread errors) and the window's button that follows it.
#include "shell_test_support.h"

#include "desktop/shell/message_log_sheet.h"

#include "common/document/message_log.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_log_entry.h"

#include "platform/ui/sheet_queue.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

using namespace shell_test;

// The expected heading takes its date text from the shared formatter instead of a literal. The
// space before the line break is part of the format. Passing the three values to one arg call
// keeps a "%1" inside a title from being replaced in turn.
QString header(const KXLogEntryText& e) {
    return QStringLiteral("Date: %1 Status: %2 Title: %3 \n")
        .arg(Formatters::shortDateTimeFormatter().stringFromDate(e.messageDate), e.severity, e.title);
}

TEST(MessageLogModel, DetailsAndCopyTexts) {
    const platform::Date date = platform::Date::fromReferenceSeconds(800000000.0);
    // The fields are date, severity, title, details and extended details; here the last one is
    // empty, while the error below has an empty fourth field and a filled fifth.
    const KXLogEntryText success{date, "Success", "Reports downloaded", "12 reports", ""};
    const KXLogEntryText error{date, "Error", "Import failed", "", "HTTP 500 from the service"};
    struct Case {
        const char* name;
        QList<KXLogEntryText> entries;
        bool extended;
        QString text;
    };
    // An entry's block is its details, or "No details." when they are empty, then a line break,
    // and a blank line closes it. The header comes in front when there are two or more entries or
    // when the extended form is asked for; the extended details get a line of their own only when
    // there are some.
    const Case cases[] = {
        {"nothing selected", {}, false, ""},
        {"one: no header", {success}, false, "12 reports\n\n"},
        {"one without details", {error}, false, "No details.\n\n"},
        {"two: each with its header",
         {success, error},
         false,
         header(success) + "12 reports\n\n" + header(error) + "No details.\n\n"},
        {"copy of one: header and extended details", {error}, true, header(error) + "No details.\nHTTP 500 from the service\n\n"},
        {"copy without extended details", {success}, true, header(success) + "12 reports\n\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(kx_messageLogDetails(c.entries, c.extended), c.text) << c.name;
    EXPECT_EQ(kx_messageLogImageName(true), QStringLiteral("exclamation"));
    EXPECT_EQ(kx_messageLogImageName(false), QStringLiteral("accept"));
}

// Searches the whole tree below root and returns the first match, or null, so the caller asserts
// before clicking.
QPushButton* buttonNamed(QWidget* root, const QString& name) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->accessibleName() == name) return button;
    return nullptr;
}

class MessageLogSheetTest : public ShellTest {
protected:
    // Inserts the entry into the log's own context and fills its fields before addEntry, so the
    // log is handed a complete entry.
    void addEntry(const QString& severity, const QString& title, const QString& details, const QString& extended) {
        const auto log = document->messageLog();
        auto entry = tvk_insertIntoContext<TVKLogEntry>(log->context());
        entry->setSeverity(severity);
        entry->setTitle(title);
        entry->setDetails(details);
        entry->setExtendedDetails(extended);
        log->addEntry(entry);
    }
};

TEST_F(MessageLogSheetTest, ShowsOnceThroughTheQueueListsSelectsCopiesAndClears) {
    platform::SheetQueue queue;
    int enqueued = 0;
    // The hook is set before openWindow, which passes services to the new window. It refers to the
    // local queue and counter, so the sheet may not be shown through it once this test body has
    // ended.
    services.showSheet = [&](QDialog* sheet) {
        ++enqueued;
        queue.enqueue(sheet);
    };
    // The markup in the title must reach the table as plain characters, which the check of row 0
    // below confirms.
    addEntry(TVKLogEntry::kSeveritySuccess, QStringLiteral("<b>Reports</b> downloaded"), QStringLiteral("12 reports"), QString());
    addEntry(TVKLogEntry::kSeverityError, QStringLiteral("Import failed"), QString(), QStringLiteral("HTTP 500"));
    addEntry(TVKLogEntry::kSeverityWarning, QStringLiteral("Slow answer"), QStringLiteral("took 40 s"),
             QStringLiteral("took 40 s"));

    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    queue.setWindow(view->window());
    KXMessageLogController* sheet = view->messageLogController();
    QTest::mouseClick(view->messageLogButton(), Qt::LeftButton);
    EXPECT_EQ(queue.currentSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::mouseClick(view->messageLogButton(), Qt::LeftButton);
    EXPECT_EQ(enqueued, 1);  // already showing: not handed to the queue again

    ASSERT_EQ(sheet->entriesTable()->rowCount(), 3);
    EXPECT_EQ(sheet->entriesTable()->item(0, 2)->text(), QStringLiteral("<b>Reports</b> downloaded"));
    EXPECT_EQ(sheet->messageLogImageName(), QStringLiteral("exclamation"));

    // Row 1 is the failed import with empty details. The view shows the short form, without "HTTP
    // 500"; the Copy button below takes the extended form with the header.
    sheet->selectRows({1});
    EXPECT_EQ(sheet->detailsView()->toPlainText(), QStringLiteral("No details.\n\n"));
    QPushButton* copy = buttonNamed(sheet, QStringLiteral("Copy"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    // value(0) yields a null pointer for an empty selection, so the assertion stops the test
    // before the entry is dereferenced.
    const auto error = sheet->selectedEntries().value(0);
    ASSERT_TRUE(error);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              header(KXLogEntryText::of(*error)) + QStringLiteral("No details.\nHTTP 500\n\n"));

    sheet->selectRows({0, 2});
    EXPECT_EQ(sheet->selectedEntries().size(), 2);
    // With two rows selected the text has to open with a header, where the single row above had
    // none.
    EXPECT_TRUE(sheet->details().startsWith(QStringLiteral("Date: ")));

    sheet->clear();
    EXPECT_EQ(sheet->entriesTable()->rowCount(), 0);
    EXPECT_EQ(sheet->details(), QString());
    EXPECT_EQ(sheet->messageLogImageName(), QStringLiteral("accept"));

    // A new error is listed at once and turns the picture again.
    addEntry(TVKLogEntry::kSeverityError, QStringLiteral("Ranking failed"), QStringLiteral("timeout"), QString());
    // One row, not four: the three cleared entries stay hidden when a new one arrives.
    EXPECT_EQ(sheet->entriesTable()->rowCount(), 1);
    EXPECT_EQ(sheet->messageLogImageName(), QStringLiteral("exclamation"));

    // Closed, or ended by the queue without a result: it shows again.
    sheet->accept();
    // The queue may let go of the sheet only once events have run, so the test waits before it
    // clicks; a click on a sheet that still counts as showing would not enqueue it.
    ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    QTest::mouseClick(view->messageLogButton(), Qt::LeftButton);
    EXPECT_EQ(enqueued, 2);
    EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == sheet && sheet->isVisible(); }));
    // Ends the sheet from the queue's side, with neither accept nor reject called on it, and the
    // next click must still enqueue it a third time.
    queue.end(sheet);
    ASSERT_TRUE(waitFor([&] { return queue.currentSheet() == nullptr; }));
    QTest::mouseClick(view->messageLogButton(), Qt::LeftButton);
    EXPECT_EQ(enqueued, 3);
    EXPECT_TRUE(waitFor([&] { return queue.currentSheet() == sheet && sheet->isVisible(); }));
    // Closes the sheet while the local queue still exists; the window itself lives on until
    // TearDown.
    sheet->reject();
}

// The window's button hears the log itself: a warning written while the sheet is
// closed turns it at once, and reading the log turns it back.
TEST_F(MessageLogSheetTest, TheWindowsButtonFollowsTheLogWhileTheSheetIsClosed) {
    KXMainViewController* view = openWindow(addAccount(QStringLiteral("Acme")))->mainViewController();
    EXPECT_EQ(view->messageLogButton()->accessibleDescription(), QString());

    const auto log = document->messageLog();
    // A warning is enough to set the description "Unread errors"; it does not take an entry of
    // severity Error.
    log->addWarning(QStringLiteral("Portal"), QStringLiteral("Slow answer"));
    EXPECT_EQ(view->messageLogButton()->accessibleDescription(), QStringLiteral("Unread errors"));
    // The sheet has not been shown in this test, yet its table already lists the entry, so it
    // follows the log while hidden.
    EXPECT_EQ(view->messageLogController()->entriesTable()->rowCount(), 1);

    log->markAllRead();
    EXPECT_EQ(view->messageLogButton()->accessibleDescription(), QString());
}

}  // namespace
