// The form: the grid's geometry, end-of-editing callbacks, values by name and the
// editable switch.
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/silk_form_container.h"

#include "kit_test_support.h"

#include <QTest>
#include <gtest/gtest.h>

using kit_test::at;
using kit_test::near;
using kit_test::render;

// Forms are checked from outside: by the geometry of their views, by pixels of a rendering and by
// keys sent to the fields. Rows are numbered in the order they were added, and that index picks
// the grid cell as well as the result of labelView and fieldView, while setValue goes by name.
// Callbacks append to one list, so a missing, doubled or misdirected call changes it.
TEST(SilkFormContainer, CellsFormTwoColumnsBelowTheTitle) {
    SilkFormContainer form;
    form.resize(402, 200);
    // Even indices are on the left, odd ones on the right. At width 402 the gap of 2 leaves (402 -
    // 2) / 2 = 200 per cell, so the right column starts at 202; lines are 42 + 2 = 44 apart.
    struct Case {
        int index;
        QRectF cell;
    } cases[] = {{0, {0, 44, 200, 42}}, {1, {202, 44, 200, 42}}, {2, {0, 88, 200, 42}}, {3, {202, 88, 200, 42}}};
    for (const Case& c : cases) EXPECT_EQ(form.rectForGridCoordinate(c.index), c.cell) << c.index;

    for (int i = 0; i < 3; ++i) form.addFormField(QString("row%1").arg(i), "Label", nullptr);
    EXPECT_EQ(form.labelView(1)->geometry(), QRect(213, 54, 76, 22));
    // The label ends at 213 + 76 = 289. The field starts 16 later and stops 22 short of the form's
    // edge, which leaves 75.
    EXPECT_EQ(form.fieldView(1)->geometry(), QRect(289 + 16, 54, 402 - 16 - 289 - 22, 22));

    // Three rows: the second line has its left cell only.
    const QImage image = render(&form, 2.0);
    EXPECT_TRUE(near(at(image, 100, 89), tvk_formContainerGridBackgroundColor()));
    EXPECT_TRUE(near(at(image, 300, 89), tvk_formContainerBackgroundColor()));
    EXPECT_TRUE(near(at(image, 201, 60), tvk_formContainerBackgroundColor()));  // the gap
    EXPECT_EQ(form.titleField()->geometry(), QRect(18, 10, 366, 26));

    SilkFormContainer tiny;
    tiny.resize(0, 0);
    tiny.addFormField("a", "A", nullptr);
    // With no width the same subtraction would go negative, so it has to be held at 0.
    EXPECT_GE(tiny.fieldView(0)->width(), 0);
    render(&tiny);
}

TEST(SilkFormContainer, EndingAnEditCallsOnlyThatRowOnce) {
    SilkFormContainer form;
    form.resize(402, 200);
    QStringList calls;
    form.setTitleChanged([&](const QString& text) { calls << "title:" + text; });
    form.addFormField("email", "Email", [&](const QString& text) { calls << "email:" + text; });
    form.addFormField("phone", "Phone", [&](const QString& text) { calls << "phone:" + text; });
    EXPECT_TRUE(calls.isEmpty());

    form.show();
    form.fieldView(1)->setFocus();
    QTest::keyClicks(form.fieldView(1), "555");
    QTest::keyClick(form.fieldView(1), Qt::Key_Return);
    // Comparing the whole list also proves that the email row stayed silent.
    EXPECT_EQ(calls, QStringList{"phone:555"});

    calls.clear();
    form.setTitle("New name");
    EXPECT_TRUE(calls.isEmpty());
    QTest::keyClick(form.titleField(), Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"title:New name"});
}

TEST(SilkFormContainer, ValuesByNameAndTheEditableSwitch) {
    SilkFormContainer form;
    form.addFormField("email", "Email", nullptr);
    form.addFormField("email", "Email again", nullptr);  // the name now means the later row
    form.setValue("a@b.c", "email");
    EXPECT_EQ(form.fieldView(0)->text(), "");
    EXPECT_EQ(form.fieldView(1)->text(), "a@b.c");
    form.setValue(QString(), "email");
    EXPECT_EQ(form.fieldView(1)->text(), "");

    form.setValue("x", "unknown");  // logged, nothing changes
    EXPECT_EQ(form.fieldView(0)->text(), "");

    form.setEditable(false);
    EXPECT_TRUE(form.titleField()->isReadOnly());
    EXPECT_TRUE(form.fieldView(1)->isReadOnly());
    // The switch acts on rows present when it is called: a later one starts writable, though
    // editable() still answers false.
    form.addFormField("late", "Late", nullptr);
    EXPECT_FALSE(form.fieldView(2)->isReadOnly());
    EXPECT_FALSE(form.editable());
}

TEST(SilkFormContainer, AValueTooWideForItsFieldEndsWithAnEllipsis) {
    SilkFormContainer form;
    form.resize(420, 140);
    form.addFormField(QStringLiteral("email"), QStringLiteral("Email"), nullptr);
    form.show();
    SilkFormTextField* field = form.fieldView(0);
    const QString wide = QStringLiteral("a.rather.long.address.for.this.field@example.com");
    form.setValue(wide, QStringLiteral("email"));
    const QString shown = field->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->width() - 4);
    // The ink ends before the field's edge: nothing is cut mid-letter there.
    const QImage image = render(field, 2.0, Qt::white);
    // Columns run left to right, so the rightmost dark one remains; -1 means nothing was drawn. At
    // two pixels per logical pixel, the limit of 4 below is 2 logical pixels.
    int lastInk = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).lightness() < 200) lastInk = x;
    EXPECT_GT(lastInk, 0);
    EXPECT_LT(lastInk, image.width() - 4);
    // A value that fits, and any value while it is being edited, shows whole.
    form.setValue(QStringLiteral("ada@x.io"), QStringLiteral("email"));
    EXPECT_EQ(field->shownText(), QStringLiteral("ada@x.io"));
    form.setValue(wide, QStringLiteral("email"));
    field->setFocus();
    // A platform may refuse focus to a test window; the check is then left out.
    if (field->hasFocus()) {
        EXPECT_EQ(field->shownText(), wide);
    }
}
