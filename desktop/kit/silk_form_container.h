#pragma once
// A small record shown as a form: an editable title across the top and, below it,
// labelled single-line fields in a two-column grid of beige cells, each field with
// its own callback run when its editing ends.

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QWidget>

#include <functional>

// The title's and the fields' editor: no frame, no focus ring, no background; it
// reports every end of editing (Return, or losing the focus), changed text or not.
// Out of editing, a text too wide for the field ends with an ellipsis.
class SilkFormTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit SilkFormTextField(QWidget* parent = nullptr);

    // The text as the field shows it: whole while it has the focus, else cut to fit.
    QString shownText() const;

signals:
    void editingEnded();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the line edit puts its line of text.
    QRect textLineRect() const;

    bool m_editing = false;
};

class SilkFormContainer : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString&)>;

    explicit SilkFormContainer(QWidget* parent = nullptr);

    // Adds a row; the new field is editable whatever editable() says.
    void addFormField(const QString& name, const QString& label, Callback onChange);
    // Sets the named row's text; an unknown name is logged and changes nothing.
    void setValue(const QString& value, const QString& name);
    QString value(const QString& name) const;
    void setTitle(const QString& title);
    QString title() const;
    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    void setTitleChanged(Callback callback) { m_titleChanged = std::move(callback); }

    int rowCount() const { return int(m_rows.size()); }
    QRectF rectForGridCoordinate(int index) const;
    SilkFormTextField* titleField() const { return m_titleField; }
    SilkFormTextField* fieldView(int index) const;
    QLineEdit* labelView(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QString name;
        QString label;
        QLineEdit* labelView = nullptr;
        SilkFormTextField* fieldView = nullptr;
        Callback callback;
    };

    void layoutFields();
    void fieldEditingEnded(SilkFormTextField* field);

    SilkFormTextField* m_titleField = nullptr;
    QList<Row> m_rows;
    QHash<QString, int> m_names;
    bool m_editable = true;
    Callback m_titleChanged;
};
