#pragma once
// A plain table view that offers key presses and row menus to its delegate first,
// and a text field that reports presses to its delegate.

#include <QLineEdit>
#include <QTableView>

#include <optional>

class DelegatingTableView;
class QMenu;

class DelegatingTableViewDelegate {
public:
    virtual ~DelegatingTableViewDelegate() = default;
    // True when the delegate handled the key; otherwise the table handles it.
    virtual bool tableViewKeyDown(DelegatingTableView* table, QKeyEvent* event);
    // The menu for the row under the pointer (-1: none), or nullptr for no menu; no
    // value leaves the table's own menu handling.
    virtual std::optional<QMenu*> tableViewMenuForRow(DelegatingTableView* table, int row);
};

class DelegatingTableView : public QTableView {
    Q_OBJECT
public:
    explicit DelegatingTableView(QWidget* parent = nullptr);

    DelegatingTableViewDelegate* tableDelegate() const { return m_delegate; }
    void setTableDelegate(DelegatingTableViewDelegate* delegate) { m_delegate = delegate; }

    // The delegate's menu for the row at the viewport point, when it gives one.
    std::optional<QMenu*> menuForPosition(const QPoint& viewportPosition);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    DelegatingTableViewDelegate* m_delegate = nullptr;
};

// A text field that tells its delegate of presses, after handling them itself.
class DelegatingTextField;

class DelegatingTextFieldDelegate {
public:
    virtual ~DelegatingTextFieldDelegate() = default;
    virtual void textFieldMouseDown(DelegatingTextField* field) = 0;
};

class DelegatingTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit DelegatingTextField(QWidget* parent = nullptr);
    DelegatingTextFieldDelegate* fieldDelegate() const { return m_delegate; }
    void setFieldDelegate(DelegatingTextFieldDelegate* delegate) { m_delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    DelegatingTextFieldDelegate* m_delegate = nullptr;
};
