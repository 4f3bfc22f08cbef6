#pragma once
// A horizontal strip of picture choices (a picture with a title under it) in a white
// rounded panel, with left and right scroll buttons when not all choices fit;
// exactly one choice is on. A delegate supplies the choices and hears of the user's
// changes. At least one choice is shown for any width, with no gap when only one
// is. Tab reaches the arrows and every choice (ringed while it has the keyboard),
// Space presses them. Main thread only.

#include "desktop/kit/block_animation.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QWidget>

#include <cstddef>
#include <memory>

class TVKPagingSelectionView;

class TVKPagingSelectionViewDelegate {
public:
    virtual ~TVKPagingSelectionViewDelegate() = default;
    virtual size_t numberOfObjectsForPagingSelectionView(TVKPagingSelectionView& view) = 0;
    virtual QString titleForPagingSelectionView(TVKPagingSelectionView& view, size_t index) = 0;
    virtual QString imageNameForPagingSelectionView(TVKPagingSelectionView& view, size_t index) = 0;
    // The user chose another item (read selectedIndex).
    virtual void selectionChangedForPagingSelectionView(TVKPagingSelectionView& view) = 0;
};

// One choice: the picture (or its pattern inside a 4-pixel white border) above the
// title; ringed in the selection colour, with a dark bold title, when on; outlined
// while pressed; ringed in the highlight colour while it has the keyboard.
class TVKPagingSelectionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kImageWidth = 90;
    static constexpr int kImageHeight = 63;

    TVKPagingSelectionButton(const QString& imageName, const QString& title, bool usesPattern, QWidget* parent = nullptr);
    const QString& imageName() const { return m_imageName; }
    bool usesPattern() const { return m_usesPattern; }
    QRect imageFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
    bool m_usesPattern;
};

class TVKPagingSelectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr size_t kNoSelection = size_t(-1);
    static constexpr int kChoiceWidth = 93;
    static constexpr int kMargin = 4;
    static constexpr int kScrollButtonSize = 26;

    explicit TVKPagingSelectionView(QWidget* parent = nullptr);
    ~TVKPagingSelectionView() override;

    TVKPagingSelectionViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TVKPagingSelectionViewDelegate* delegate) { m_delegate = delegate; }
    bool usesPatternImages() const { return m_usesPatternImages; }
    // Set before the choices are built.
    void setUsesPatternImages(bool on) { m_usesPatternImages = on; }

    // At least 1.
    size_t visibleButtonCount() const;
    // The gap that spreads the visible choices over the content view; 0 when one shows.
    int contentSpacing() const;
    size_t visibleLocation() const { return m_visibleLocation; }
    size_t visibleLength() const { return m_visibleLength; }

    QWidget* contentView() const { return m_contentView; }
    const QList<TVKPagingSelectionButton*>& contentButtons() const { return m_contentButtons; }
    QAbstractButton* leftScrollButton() const { return m_leftScrollButton; }
    QAbstractButton* rightScrollButton() const { return m_rightScrollButton; }

    // Builds the choices again from the delegate (once the view has a width).
    void reloadData();

    // The choice that is on, else the stored index.
    size_t selectedIndex() const;
    // Turns that choice on and brings it into view; the delegate is not told.
    void setSelectedIndex(size_t index, bool animate = true);

    // Slides by a number of choices, never past either end; dropped while a slide runs.
    void scrollContentsByChangingLocation(long long delta, bool animate = true);
    void scrollIndexIntoView(size_t index, bool animate = true);
    bool isAnimating() const { return m_animating; }
    // The content's offset: the first choice's left edge in the content view.
    double contentOffset() const { return m_offset; }

    QSize sizeHint() const override { return QSize(440, 96); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* makeScrollButton(const QString& normal, const QString& pressed, const QString& name);
    void clearContent();
    void rebuildContentButtons();
    void layoutContent();
    void validateScrollButtons();
    void toggleButtonState(TVKPagingSelectionButton* button);
    void followFocus();

    TVKPagingSelectionViewDelegate* m_delegate = nullptr;
    QWidget* m_contentView;
    QAbstractButton* m_leftScrollButton;
    QAbstractButton* m_rightScrollButton;
    QList<TVKPagingSelectionButton*> m_contentButtons;
    size_t m_visibleLocation = 0;
    size_t m_visibleLength = 0;
    double m_offset = 0;
    bool m_animating = false;
    bool m_usesPatternImages = false;
    size_t m_selectedIndex = kNoSelection;
    std::unique_ptr<TVKBlockAnimation> m_slide;
};
