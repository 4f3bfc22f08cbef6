// Pictures of the account window for people to look at (written where
// TARVEK_TEST_PICTURES points), and the layout checks behind them: at the default and
// the minimum size nothing in the bottom bar overlaps or leaves the bar, and the
// placeholder's lines and button fit the container.
#include "shell_test_support.h"

#include "desktop/shell/no_selection_view.h"

#include "desktop/kit/activity_button.h"
#include "desktop/kit/silk_buttons.h"

#include "common/framework/utilities/dates/date_extensions.h"

#include "support/test_helpers.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

using namespace shell_test;

// Paints account windows into images at one and two device pixels per point, and measures their
// layout before the pictures are kept. The test opens one window with an account and one without,
// gives both the same size, lets pending events run, and then compares widget rectangles that
// inWindow() has brought into window coordinates. A last step paints the open account picker over
// the window's picture. The resize and the event processing have to come before the measuring, or
// the rectangles would be those of the previous size.
QImage render(QWidget* window, qreal ratio) {
    QImage image(window->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    // The image is allocated in device pixels but painted in points: at ratio 2 a window of 1280
    // by 800 fills 2560 by 1600 pixels.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, so it is filled before painting.
    image.fill(Qt::black);
    window->render(&image);
    return image;
}

// The window with an open pop-over drawn over it where it stands on the screen.
QImage renderWithPopover(QWidget* window, QWidget* popover, qreal ratio) {
    QImage image = render(window, ratio);
    QImage top(popover->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    top.setDevicePixelRatio(ratio);
    // Whatever the pop-over leaves unpainted stays transparent and lets the window's picture show
    // through.
    top.fill(Qt::transparent);
    popover->render(&top);
    QPainter painter(&image);
    // The difference of the two global positions is the pop-over's offset inside the window. It is
    // in points, as is the painter, because both images carry the same ratio.
    painter.drawImage(popover->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), top);
    return image;
}

// Widgets with different parents can be compared only in shared coordinates, here those of their
// window.
QRect inWindow(QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

class AccountWindowScreens : public ShellTest {
protected:
    void keep(QWidget* window, const QString& name) {
        for (qreal ratio : {1.0, 2.0})
            testing_support::keepTestPicture(render(window, ratio), QStringLiteral("%1@%2x.png").arg(name).arg(int(ratio)));
    }
};

TEST_F(AccountWindowScreens, BottomBarAndPlaceholderFitAtDefaultAndMinimumSize) {
    const ObjectId id = addAccount(QStringLiteral("Northwind Apps"));
    inStore([&](const ManagedObjectContextPtr& context) {
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(context, id));
        // A rankings date 23 hours back gives the status line a real text to measure, the one that
        // starts with "Latest: Rankings - " below.
        return account->setRankingDownloadDate(kxf_dateByAddingHours(platform::Date::now(), -23));
    });
    TVKAccountWindowController* controller = openWindow(id);
    QWidget* window = controller->window();
    KXMainViewController* view = controller->mainViewController();
    TVKAccountWindowController* empty = openWindow(ObjectId());
    for (const QSize& size :
         {QSize(1280, 800), QSize(TVKAccountWindowController::kMinimumWidth, TVKAccountWindowController::kMinimumHeight)}) {
        SCOPED_TRACE(size.width());
        window->setGeometry(QRect(QPoint(0, 0), size));
        empty->window()->setGeometry(QRect(QPoint(0, 0), size));
        // Lets the layouts react to the new sizes before positions are read.
        QApplication::processEvents();
        const QList<QWidget*> bar{view->downloadButton(), view->statusTextField(), view->activityDisclosureButton(),
                                  view->activityPaneButton(), view->messageLogButton()};
        const QRect barRect(0, size.height() - KXMainViewController::kBottomBarHeight, size.width(),
                            KXMainViewController::kBottomBarHeight);
        for (int i = 0; i < bar.size(); ++i) {
            EXPECT_TRUE(barRect.contains(inWindow(bar[i]))) << bar[i]->accessibleName().toStdString();
            // Starting at i + 1 tests each pair once and spares a widget from being compared with
            // itself; five widgets make ten pairs.
            for (int j = i + 1; j < bar.size(); ++j) EXPECT_FALSE(inWindow(bar[i]).intersects(inWindow(bar[j])));
        }
        QLabel* status = view->statusTextField();
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("Latest: Rankings - ")));
        // The text's full advance has to fit the label, or its end would be cut off.
        EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
        EXPECT_GE(view->downloadButton()->width(), view->downloadButton()->sizeHint().width());

        KXMainViewController* emptyView = static_cast<TVKAccountWindowController*>(empty)->mainViewController();
        TVKNoSelectionViewController* placeholder = emptyView->placeholderController();
        const QRect container = inWindow(emptyView->moduleContainerView());
        for (QWidget* part : QList<QWidget*>{placeholder->mainMessageLabel(), placeholder->secondaryMessageLabel(),
                                             placeholder->accountButton()}) {
            EXPECT_TRUE(container.contains(inWindow(part)));
            // Word-wrapped lines need the height their width asks for.
            const int needed = part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
            EXPECT_GE(part->height(), needed) << part->accessibleName().toStdString();
        }
        EXPECT_FALSE(inWindow(placeholder->secondaryMessageLabel()).intersects(inWindow(placeholder->accountButton())));
        // The suffix keeps the second pass from writing over the first pass's pictures.
        const QString suffix = size.width() == 1280 ? QString() : QStringLiteral("_minimum");
        keep(window, QStringLiteral("account_window_module") + suffix);
        keep(empty->window(), QStringLiteral("account_window_no_account") + suffix);
    }

    // The loop ends at the minimum size, so the default size is restored for the picker's picture.
    window->setGeometry(QRect(0, 0, 1280, 800));
    QApplication::processEvents();
    QTest::mouseClick(view->accountPickerButton(), Qt::LeftButton);
    QWidget* popover = view->accountPickerController()->popover();
    // Stops here if there is no pop-over, because the rendering below dereferences the pointer.
    ASSERT_TRUE(popover && popover->isVisible());
    for (qreal ratio : {1.0, 2.0})
        testing_support::keepTestPicture(renderWithPopover(window, popover, ratio),
                                         QStringLiteral("account_window_picker@%1x.png").arg(int(ratio)));
    view->accountPickerController()->closePopover();
}

}  // namespace
