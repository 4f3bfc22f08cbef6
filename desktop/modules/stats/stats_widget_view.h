#pragma once
// The card of every Stats widget: a white card with rounded corners, a light grey
// footer strip and a soft drop shadow; a centred title at the top (the built-in
// label or any view the owner gives) and an optional content view below it. Without
// content the title moves down to the card's middle and grows from 16 to 18 points,
// so the same card says that its range has nothing to show. The footer's share
// button exists but is never shown or enabled: the widgets share nothing.
//
// Geometry (logical pixels, y downward) for a view of w × h: the card 4, 0, w − 8,
// h − 8; the footer its bottom 24; the content view 4, 52, w − 8, h − 84; the title
// 10 below the top, 28 high, its centre 1 left of the view's. Main thread only.

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;

class TVKStatsWidgetView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 488, kHeight = 368;
    static constexpr double kTitleInset = 10, kTitleHeight = 28;

    explicit TVKStatsWidgetView(QWidget* parent = nullptr);
    ~TVKStatsWidgetView() override;

    const QString& title() const { return m_title; }
    // Shown by the built-in title label only.
    void setTitle(const QString& title);
    QWidget* titleView() const { return m_titleView; }
    // Takes the view (the built-in label goes); null brings nothing back.
    void setTitleView(QWidget* view);
    QWidget* contentView() const { return m_contentView; }
    // The previous content view is taken out of the card (and deleted unless
    // another parent took it); the title is styled again.
    void setContentView(QWidget* view);

    QAbstractButton* shareButton() const { return m_shareButton; }
    QLabel* titleField() const { return m_titleField; }
    // The title font's point size (16 with content, 18 without).
    double titleFontSize() const;
    // The card's inner area below the title strip, as for the y-up original.
    QRectF contentBounds() const;
    QRect contentFrame() const;
    QRect titleFrame() const;

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTitleAttributes();
    void layoutViews();

    QString m_title;
    QLabel* m_titleField = nullptr;
    QPointer<QWidget> m_titleView;
    QPointer<QWidget> m_contentView;
    QAbstractButton* m_shareButton = nullptr;
};
