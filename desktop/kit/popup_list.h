#pragma once
// A short list of named items in a pop-over anchored at a rectangle of a view: the
// user picks one with the pointer or by typing the first letters of its name, and
// the picked item goes to a callback. Items are maps; only "name" (shown, measured,
// matched) and "image" (shown before it) are read, other keys travel back untouched.

#include "platform/foundation/timer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class QItemSelection;
class QKeyEvent;
class QListWidget;
class QWidget;
class TVKPopover;

class TVKPopupListViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;
    static constexpr std::chrono::milliseconds kTypeAheadReset{1000};

    using Callback = std::function<void(const QVariantMap& item)>;

    // With a host the pop-over is an ordinary child of it instead of a popup window
    // (for embedding and pictures).
    explicit TVKPopupListViewController(QObject* parent = nullptr, QWidget* popoverHost = nullptr);
    ~TVKPopupListViewController() override;

    QList<QVariantMap> list() const { return m_list; }
    void setList(const QList<QVariantMap>& list) { m_list = list; }
    Callback callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // Tint item pictures on unselected rows; clip them to the app-icon shape.
    bool masksImage() const { return m_masksImage; }
    void setMasksImage(bool masks) { m_masksImage = masks; }
    bool roundsImage() const { return m_roundsImage; }
    void setRoundsImage(bool rounds) { m_roundsImage = rounds; }
    bool dontCloseOnSelectionChange() const { return m_dontClose; }
    void setDontCloseOnSelectionChange(bool dontClose) { m_dontClose = dontClose; }
    std::optional<QString> typeAheadSelection() const { return m_typeAhead; }
    bool isLoaded() const { return m_popover != nullptr; }

    // Fits the pop-over to the list and shows it at the rectangle of the view, on the
    // preferred edge when there is room; a list taller than the screen's room scrolls.
    void showListRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge);
    bool showingPopover() const;
    void closeListPopover();
    // The widest name in "Helvetica Neue" 14 plus 50, rounded up; with no items the
    // list's current width.
    int contentWidth();
    void resetTypeAhead() { m_typeAhead.reset(); }

    // The pop-over and its list (made on first use).
    TVKPopover* popover();
    QListWidget* listView();
    // The keys the list hands to the controller; true when handled here.
    bool keyDown(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void reloadRows();
    void updateRowBackgrounds();
    void selectionDidChange();

    QList<QVariantMap> m_list;
    Callback m_callback;
    bool m_masksImage = false;
    bool m_roundsImage = false;
    bool m_dontClose = false;
    std::optional<QString> m_typeAhead;
    platform::Timer m_resetTimer;
    QPointer<QWidget> m_host;
    QPointer<TVKPopover> m_popover;
    QListWidget* m_listView = nullptr;
    bool m_reloading = false;
};
