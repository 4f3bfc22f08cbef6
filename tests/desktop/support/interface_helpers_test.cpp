// Menus from descriptions, outline state kept in the defaults, tables copied as
// tab-separated text, and the text view with a link.
#include "desktop/support/defaults_observation.h"
#include "desktop/support/menus.h"
#include "desktop/support/table_copy.h"
#include "shelf/desktop/support/tree_state.h"
#include "desktop/support/view_helpers.h"

#include "platform/foundation/user_defaults.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Records the slots that menu items reach by name. The name recorded by exportRows includes the
// sender's text, which shows that the triggering item itself was passed along. Q_OBJECT in a
// source file needs the moc include at the end.
class Target : public QObject {
    Q_OBJECT
public:
    QStringList calls;
public slots:
    void exportRows(QObject* sender) { calls << "exportRows:" + qobject_cast<QAction*>(sender)->text(); }
    void refresh() { calls << "refresh"; }
};

}  // namespace

TEST(Menus, ItemsFromTitlesAddOneSeparatorOnlyAfterAnItem) {
    QMenu menu;
    const QList<QAction*> first = kxf_addItemsWithTitles(&menu, {"One", "Two"});
    ASSERT_EQ(first.size(), 2);
    EXPECT_FALSE(first[0]->isSeparator());

    const QList<QAction*> second = kxf_addItemsWithTitles(&menu, {"Three"});
    // The returned list includes the separator put in front, so the new item is at index 1. The
    // menu then holds two items, the separator and "Three", four actions in all.
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(second[0]->isSeparator());
    EXPECT_EQ(second[1]->text(), "Three");
    EXPECT_EQ(menu.actions().size(), 4);

    menu.addSeparator();
    // The menu already ends in a separator, so nothing is added and the result is null.
    EXPECT_EQ(kxf_addSeparatorIfNecessary(&menu), nullptr);
    // The menu given here does not gain the item; a caller has to add it.
    QAction* loose = kxf_menuItemWithTitle(&menu, "Loose");
    EXPECT_FALSE(menu.actions().contains(loose));
}

TEST(Menus, ItemsFromDescriptionsKeepTheirDescriptionAndCallTheirTarget) {
    QMenu menu;
    Target target;
    // Six descriptions become four actions: the leading separator is dropped, the two in a row
    // become one, and "Inert" keeps its place without an action.
    kxf_addItemsWithTarget(
        &menu, &target, QVariant("the product"),
        {QVariantMap{{"separator", true}},
         QVariantMap{{"title", "Export Row"}, {"pluralTitle", "Export Rows"}, {"action", "exportRows:"}, {"menuId", "export"}},
         QVariantMap{{"separator", true}}, QVariantMap{{"separator", true}},
         QVariantMap{{"title", "Refresh"}, {"action", "refresh"}}, QVariantMap{{"title", "Inert"}}});
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 4);  // no leading separator, and one between
    EXPECT_TRUE(actions[1]->isSeparator());

    auto* exportItem = qobject_cast<TVKMenuItem*>(actions[0]);
    ASSERT_NE(exportItem, nullptr);
    EXPECT_EQ(exportItem->singleTitle(), "Export Row");
    EXPECT_EQ(exportItem->pluralTitle(), "Export Rows");
    EXPECT_EQ(exportItem->menuId(), "export");
    EXPECT_EQ(exportItem->data().toString(), "the product");
    auto* inert = qobject_cast<TVKMenuItem*>(actions[3]);
    ASSERT_NE(inert, nullptr);
    // Checks for null rather than empty, since a key left out of the description must stay
    // distinguishable from an empty text.
    EXPECT_TRUE(inert->actionName().isNull());
    EXPECT_TRUE(inert->pluralTitle().isNull());
    EXPECT_TRUE(inert->menuId().isNull());

    // Triggers the separator and "Inert" too; only the two items with an action may leave a trace.
    for (QAction* action : actions) action->trigger();
    EXPECT_EQ(target.calls, (QStringList{"exportRows:Export Row", "refresh"}));

    // The trailing colon asks for a slot that takes the sender, but refresh takes none and is
    // still called. "exportRows:" above does pass its sender.
    QAction* made = kxf_menuItemWithTitle("Again", "refresh:", &target, &menu);
    made->trigger();
    EXPECT_EQ(target.calls.last(), "refresh");
}

namespace {

// Groups, each with two children; the role "identifier" names each node.
struct Outline {
    // The model is declared before the view, so the view is destroyed first and does not outlive
    // its model.
    QStandardItemModel model;
    QTreeView view;
    static constexpr int kIdentifierRole = Qt::UserRole + 1;

    Outline() {
        // The helpers are given the role by its name, "identifier", so the model has to publish
        // that name for the number.
        model.setItemRoleNames({{Qt::DisplayRole, "display"}, {kIdentifierRole, "identifier"}});
        for (const char* group : {"apps", "books", "bundles"}) {
            auto* item = new QStandardItem(group);
            item->setData(QString(group), kIdentifierRole);
            for (int i = 0; i < 2; ++i) {
                auto* child = new QStandardItem(QString("%1-%2").arg(group).arg(i));
                child->setData(QString("%1-%2").arg(group).arg(i), kIdentifierRole);
                // Gives each child something to open; without it "bundles-1" could not count as
                // expanded. The leaf has no identifier.
                child->appendRow(new QStandardItem("leaf"));
                item->appendRow(child);
            }
            model.appendRow(item);
        }
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.resize(300, 400);
    }
    QModelIndex node(const QString& identifier) const {
        // Searches from the first top-level row down through every level and stops at one hit. An
        // unknown identifier gives an invalid index.
        const auto found = model.match(model.index(0, 0), kIdentifierRole, identifier, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
};

}  // namespace

TEST(TreeState, ExpandedNodesAndSelectionAreKeptAndRestoredThroughTheDefaults) {
    QTemporaryDir folder;
    platform::UserDefaults defaults(folder.filePath("defaults.conf"));

    {
        // This outline is gone before the next is made, so whatever is restored can only come from
        // the defaults.
        Outline first;
        first.view.expand(first.node("apps"));
        first.view.expand(first.node("bundles"));
        first.view.expand(first.node("bundles-1"));
        first.view.expand(first.node("books-0"));  // under a collapsed parent: not visible, not kept
        EXPECT_EQ(kxf_expandedItems(&first.view).size(), 3);
        kxf_storeExpandedNodesUsingValueFromKey(&first.view, "identifier", "expanded", defaults);
        // The list follows the rows from top to bottom, and a node's children come right after it.
        EXPECT_EQ(defaults.listForKey("expanded"), (QVariantList{"apps", "bundles", "bundles-1"}));

        kxf_selectItems(&first.view, {first.node("bundles-0"), first.node("apps-1")});
        // Selected as "bundles-0" then "apps-1", but returned in the order of the tree.
        EXPECT_EQ(kxf_selectedItems(&first.view), (QList<QModelIndex>{first.node("apps-1"), first.node("bundles-0")}));
        EXPECT_EQ(kxf_firstSelectedItem(&first.view), first.node("apps-1"));
        kxf_storeSelectionWithUserDefaultsKey(first.view.selectionModel(), "selection", defaults);
    }

    // The rows are counted once, before any expansion, and then walked by index:
    // opening "apps" moves "bundles" below the counted rows, so it stays closed.
    Outline second;
    // Three rows are counted: "apps", "books" and "bundles". Once "apps" opens, rows 1 and 2 are
    // "apps-0" and "apps-1", and "bundles" has moved to row 4, past the end of the walk.
    kxf_restoreExpandedNodesUsingValueFromKey(&second.view, "identifier", "expanded", defaults);
    EXPECT_TRUE(second.view.isExpanded(second.node("apps")));
    EXPECT_FALSE(second.view.isExpanded(second.node("books")));
    EXPECT_FALSE(second.view.isExpanded(second.node("bundles")));
    EXPECT_FALSE(second.view.isExpanded(second.node("bundles-1")));

    Outline third;
    // "bundles" is row 2 and nothing above it opens, so it is reached. "apps-1" stays closed
    // because its parent is not in the list and the walk does not meet it.
    defaults.setValue("expanded", QVariantList{"bundles", "apps-1"});
    kxf_restoreExpandedNodesUsingValueFromKey(&third.view, "identifier", "expanded", defaults);
    EXPECT_EQ(kxf_expandedItems(&third.view), (QList<QModelIndex>{third.node("bundles")}));

    // "bundles-0" is selected although "bundles" is closed in this view, so a selection does not
    // depend on which rows are visible.
    kxf_restoreSelectionFromUserDefaultsKey(second.view.selectionModel(), "selection", defaults);
    EXPECT_EQ(kxf_selectedItems(&second.view), (QList<QModelIndex>{second.node("apps-1"), second.node("bundles-0")}));

    // Nothing expanded removes the stored value; a missing key role restores nothing.
    second.view.collapseAll();
    kxf_storeExpandedNodesUsingValueFromKey(&second.view, "identifier", "expanded", defaults);
    EXPECT_FALSE(defaults.value("expanded").isValid());
    defaults.setValue("expanded", QVariantList{"apps"});
    kxf_restoreExpandedNodesUsingValueFromKey(&second.view, "noSuchRole", "expanded", defaults);
    EXPECT_FALSE(second.view.isExpanded(second.node("apps")));

    // A damaged selection preference selects nothing instead of failing.
    defaults.setValue("selection", QVariantList{QVariantList{"x"}});
    kxf_restoreSelectionFromUserDefaultsKey(second.view.selectionModel(), "selection", defaults);
    // The two nodes restored earlier must be gone as well: a restore replaces the selection even
    // when it finds nothing usable.
    EXPECT_TRUE(kxf_selectedItems(&second.view).isEmpty());
}

namespace {

// Each cell names its own row and column, so a copied text shows where each part came from.
struct Table {
    QStandardItemModel model{6, 3};
    QTableView view;
    Table() {
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 3; ++column)
                model.setItem(row, column, new QStandardItem(QString("r%1c%2").arg(row).arg(column)));
        view.setModel(&model);
        // Hidden only after the model is set, because the view has no columns before that.
        view.setColumnHidden(2, true);
    }
    // Adds to the current selection rather than replacing it, so a test clears the view between
    // steps.
    void selectRows(std::initializer_list<int> rows) {
        for (int row : rows)
            view.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

class RowTexts : public QObject, public TVKTableViewCopyableDelegate {
public:
    std::optional<QString> tableViewStringValueForRow(const QTableView*, int row) const override {
        // No value for row 5 makes the copy fall back to that row's cells, while other rows are
        // replaced by the delegate's text.
        if (row == 5) return std::nullopt;
        return QString("whole row %1").arg(row);
    }
};

}  // namespace

TEST(TableCopy, SelectedRowsOrColumnsAreCopiedAsTabSeparatedText) {
    Table table;
    // Selected as 5 then 2, yet the copied text runs from the top row down.
    table.selectRows({5, 2});
    EXPECT_EQ(kxf_copyRows(&table.view), "r2c0\tr2c1\tr2c2\nr5c0\tr5c1\tr5c2\n");  // hidden column included

    kxf_copy(&table.view);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), "r2c0\tr2c1\tr2c2\nr5c0\tr5c1\tr5c2\n");

    RowTexts delegate;
    kxf_setCopyableDelegate(&table.view, &delegate);
    // Row 2 comes whole from the delegate; row 5 gets none and is joined from its cells.
    EXPECT_EQ(kxf_copyRows(&table.view), "whole row 2\nr5c0\tr5c1\tr5c2\n");

    table.view.clearSelection();
    // With no row selected in full, the copy goes by columns. They come out in column order though
    // column 2 was selected first, each cell is followed by a tab, even the last, and the
    // delegate's row texts are not used.
    table.view.selectionModel()->select(table.model.index(0, 2), QItemSelectionModel::Select | QItemSelectionModel::Columns);
    table.view.selectionModel()->select(table.model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Columns);
    kxf_copy(&table.view);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "r0c0\tr0c2\t\nr1c0\tr1c2\t\nr2c0\tr2c2\t\nr3c0\tr3c2\t\nr4c0\tr4c2\t\nr5c0\tr5c2\t\n");

    table.view.clearSelection();
    kxf_copy(&table.view);
    // An empty selection still writes to the clipboard: one line break for each of the six rows,
    // replacing what was copied before.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\n\n\n\n\n\n");
}

TEST(ViewHelpers, TextFollowedByALinkOnTheLinkTextOnly) {
    QTextBrowser view;
    // The helper puts the space between text and link itself: "Read our" is 8 characters, the
    // space is the ninth, and the link starts at position 9.
    tvk_setAttributedBaseString(&view, "Read our", "terms", std::nullopt, QUrl("https://tarvek.app/terms"));
    const QString text = view.toPlainText();
    EXPECT_EQ(text, "Read our terms");
    ASSERT_EQ(text.size(), 14);
    // Walk the fragments: the link covers exactly the last five characters.
    int linkedFrom = -1, linkedLength = 0;
    // Walks the fragments of the first block only, which is enough for a text without line breaks.
    for (auto it = view.document()->begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().isAnchor()) {
            linkedFrom = fragment.position();
            linkedLength = fragment.length();
            EXPECT_EQ(fragment.charFormat().anchorHref(), "https://tarvek.app/terms");
            EXPECT_FALSE(fragment.charFormat().fontUnderline());
            EXPECT_EQ(fragment.charFormat().foreground().color(), linkAttributes().foreground().color());
        } else {
            EXPECT_EQ(fragment.charFormat().font().family(), "Lucida Grande");
        }
    }
    EXPECT_EQ(linkedFrom, 9);
    EXPECT_EQ(linkedLength, 5);

    // Both the title and the address must be escaped for HTML: "<b>" would otherwise become
    // markup, and the bare ampersand in the query turns into "&amp;". Unlike the link above, this
    // one is underlined.
    const QString link = kxf_hyperlinkFromString("a <b>", "https://x.test/?q=1&r=2", QFont("Helvetica Neue"));
    EXPECT_TRUE(link.contains("href=\"https://x.test/?q=1&amp;r=2\"")) << link.toStdString();
    EXPECT_TRUE(link.contains(">a &lt;b&gt;</a>"));
    EXPECT_TRUE(link.contains("text-decoration:underline"));
}

TEST(ViewHelpers, SetContentViewLeavesTheViewAsTheOnlyChildFillingTheReceiver) {
    QWidget receiver;
    receiver.resize(200, 100);
    auto* old = new QWidget(&receiver);
    auto* view = new QWidget;
    kxf_setContentView(&receiver, view);
    // The former child is detached, not deleted, so whoever replaces a content view has to dispose
    // of the old one, as the next line does.
    EXPECT_EQ(old->parentWidget(), nullptr);
    delete old;
    EXPECT_EQ(receiver.findChildren<QWidget*>(Qt::FindDirectChildrenOnly), (QList<QWidget*>{view}));
    receiver.show();
    receiver.resize(300, 150);
    // The resize reaches the new child through events, so they are processed before its geometry
    // is compared.
    QApplication::processEvents();
    EXPECT_EQ(view->geometry(), QRect(0, 0, 300, 150));
}

TEST(DefaultsObservation, ObserversHearTheirKeyOnTheMainThreadUntilRemovedOrGone) {
    QTemporaryDir folder;
    platform::UserDefaults defaults(folder.filePath("defaults.conf"));
    QObject kept;
    // Held by pointer so that it can be destroyed in the middle of the test without being removed
    // as an observer first.
    auto gone = std::make_unique<QObject>();
    QVariantList heard, heardByGone;
    tvk_addObserver(
        &kept, "TVKGraphColorDefaults", [&](const QVariant& value) { heard.append(value); }, defaults);
    tvk_addObserver(
        gone.get(), "TVKGraphColorDefaults", [&](const QVariant& value) { heardByGone.append(value); }, defaults);

    defaults.setValue("TVKGraphColorDefaults", 3);
    defaults.setValue("SomethingElse", 1);
    // A change made on the main thread is heard without running the event loop, and the change to
    // the other key is not heard.
    EXPECT_EQ(heard, QVariantList{3});
    EXPECT_EQ(heardByGone, QVariantList{3});

    gone.reset();
    // The join makes sure the value is set before the test goes on, so only the delivery to the
    // main thread is left to wait for. That needs the event loop, hence the wait.
    std::thread([&] { defaults.setValue("TVKGraphColorDefaults", 4); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 10000));
    EXPECT_EQ(heard.last(), 4);
    // Still one value, the 3 from before: the destroyed observer did not hear the 4.
    EXPECT_EQ(heardByGone.size(), 1);

    tvk_removeObserver(&kept, "TVKGraphColorDefaults");
    defaults.setValue("TVKGraphColorDefaults", 5);
    // Gives a delivery that might still be queued its chance, so an unchanged count really shows
    // that the removal worked.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.size(), 2);
}

#include "interface_helpers_test.moc"
