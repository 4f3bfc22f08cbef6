#pragma once
// The date-range bar's widget: the range as one right-aligned line of text, buttons
// that step the range back and forward (enabled from the bar's state) and a button
// that opens the pop-over of the bar's current unit below itself.
//
//     KXDateSelectionView view(bar);      // the bar (KXDateSelectionViewController)
//     view.setFontColor(color);           // the text's colour; black when unset
//
// The view takes the bar's change callback (setOnChanged) and follows it; the bar
// must outlive the view. Everything the owner learns comes through the bar's delegate.

#include "desktop/kit/popover.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class KXDateSelectionViewController;
class QLabel;
class QToolButton;
class TVKDatePopoverView;
class TVKDatePopoverViewController;

class KXDateSelectionView : public QWidget {
    Q_OBJECT
public:
    explicit KXDateSelectionView(KXDateSelectionViewController& bar, QWidget* parent = nullptr);
    ~KXDateSelectionView() override;

    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);

    // The actions of the buttons.
    void showDateSelectionView();
    void scrollBack();
    void scrollForward();

    // The open pop-over, null when none.
    TVKPopover* openPopover() const { return m_popover; }
    TVKDatePopoverView* openPopoverView() const;
    // Pop-overs open as ordinary children of the window (for pictures).
    void setPopoversAsChildren(bool children) { m_popoversAsChildren = children; }

    QLabel* rangeLabel() const { return m_label; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QToolButton* showButton() const { return m_show; }

    // The label, the buttons and an open pop-over brought in step with the bar.
    void refresh();

private:
    void closePopover();

    KXDateSelectionViewController& m_bar;
    QColor m_fontColor;
    QLabel* m_label = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_show = nullptr;
    QToolButton* m_forward = nullptr;
    QPointer<TVKPopover> m_popover;
    TVKDatePopoverViewController* m_popoverController = nullptr;  // what the open pop-over shows
    bool m_popoversAsChildren = false;
};
