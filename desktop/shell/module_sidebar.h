#pragma once
// The column of the four modules at the left edge of an account window: TVKModule
// describes a module, TVKModuleCollectionView is the column, TVKModuleCollectionViewItem
// shows one module and TVKModuleView is its view, which draws the selection.
//
// Every main view makes its own four module descriptions, so one window's selection
// and activity never show in another window's column. Main thread only.

#include "desktop/shell/module_type.h"

#include "desktop/kit/accessible_views.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class TVKModule : public QObject {
    Q_OBJECT
public:
    TVKModule(const QString& title, const QString& imageName, ModuleType type, QObject* parent = nullptr);

    // The four descriptions, new at every call, owned by the parent.
    static TVKModule* dashboardModule(QObject* parent);
    static TVKModule* statsModule(QObject* parent);
    static TVKModule* detailsModule(QObject* parent);
    static TVKModule* financesModule(QObject* parent);
    // All four in type order.
    static QList<TVKModule*> makeModules(QObject* parent);

    ModuleType type() const { return m_type; }
    QString title() const { return m_title; }
    QString imageName() const { return m_imageName; }
    QString selectedImageName() const { return m_imageName + QStringLiteral("_selected"); }
    QString inactiveImageName() const { return m_imageName + QStringLiteral("_inactive"); }

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool selectable() const { return m_selectable; }
    void setSelectable(bool selectable);

    // The icon to draw: inactive while the column is inactive, else selected or plain.
    QString currentImageName() const;
    QImage image(qreal devicePixelRatio = 1.0) const;

signals:
    void imageChanged();

private:
    QString m_title;
    QString m_imageName;
    ModuleType m_type;
    bool m_selected = false;
    bool m_selectable = true;
};

// One item's view: the selection behind the icon and the title. Through the
// accessibility interface it is a tab named by its module, which the press action
// selects as a click does.
class TVKModuleView : public QWidget, public TVKAccessibleView {
    Q_OBJECT
public:
    static constexpr int kWidth = 72;
    static constexpr int kHeight = 56;

    explicit TVKModuleView(TVKModule* module, QWidget* parent = nullptr);

    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    // The title's colour, set by the item.
    void setTextColor(const QColor& color);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    QString accessibleText() const override { return m_module ? m_module->title() : QString(); }
    bool accessiblePressable() const override { return true; }
    void accessiblePress() override;
    bool accessibleSelected() const override { return m_selected; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<TVKModule> m_module;
    bool m_selected = false;
    QColor m_textColor;
};

class TVKModuleCollectionView;

class TVKModuleCollectionViewItem : public QObject {
    Q_OBJECT
public:
    TVKModuleCollectionViewItem(TVKModule* module, TVKModuleCollectionView* collectionView);

    TVKModule* representedObject() const { return m_module; }
    TVKModuleView* view() const { return m_view; }
    // The item's own selection (that of the column's selection indexes).
    bool isSelected() const { return m_selected; }
    // Stores the selection and shows it only while the column is selectable.
    void setSelected(bool selected);
    // "sidebarSelectedFontColor" when selected, else "sidebarUnselectedFontColor".
    QColor textColor() const;

private:
    TVKModule* m_module;
    TVKModuleCollectionView* m_collectionView;
    TVKModuleView* m_view;
    bool m_selected = false;
};

class TVKModuleCollectionView : public QWidget, public TVKAccessibleView {
    Q_OBJECT
public:
    explicit TVKModuleCollectionView(QWidget* parent = nullptr);

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
    QString accessibleText() const override { return QStringLiteral("Modules"); }

    // One item per module, top to bottom.
    void setContent(const QList<TVKModule*>& modules);
    const QList<TVKModuleCollectionViewItem*>& items() const { return m_items; }
    TVKModuleCollectionViewItem* itemAtIndex(int index) const;

    // -1 when nothing is selected.
    int selectionIndex() const { return m_selectionIndex; }
    // Selects the item (out-of-range: none); emits selectionIndexChanged and answers
    // YES only when the selection changed.
    bool setSelectionIndex(int index);

    bool isSelectable() const { return m_selectable; }
    // Activates or deactivates the whole column; every item recomputes what it shows.
    void setSelectable(bool selectable);

    QSize sizeHint() const override;

signals:
    void selectionIndexChanged(int index);

protected:
    // A click on an item selects it while the column is active; a click on empty
    // space leaves the selection alone, so it never becomes empty.
    void mousePressEvent(QMouseEvent* event) override;
    // Up and Down move the selection, Home and End go to the first and last module.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applySelection();

    QList<TVKModuleCollectionViewItem*> m_items;
    int m_selectionIndex = -1;
    bool m_selectable = true;
};
