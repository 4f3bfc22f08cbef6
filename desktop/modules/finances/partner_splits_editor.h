#pragma once
// The split half of the Partners tab: for the selected share, the simple editor (one
// value for a share whose sales and ad splits are one each and alike) or the complex
// editor (the dated splits of one type, each with its start month and value, added,
// deleted and moved with a month picker). A share selection puts up the editor that
// fits without animation; the switch buttons slide one editor out and the other in.
// The state and the changes are TVKPartnerSplitsModel's; this lays the editors out and
// binds them. splitsChanged() tells the tab to refresh its sums. Main thread.
#include "common/model/managed_object_extensions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVariantAnimation;
class QWidget;
class TVKPartnerShare;
class TVKPartnerSplit;
class TVKPartnerSplitsModel;
class TVKSplitMonthPicker;
class Alerts;

class TVKPartnerSplitsEditor : public QObject {
    Q_OBJECT
public:
    enum Editor { SimpleEditor, ComplexEditor };
    static constexpr int kSwitchMs = 300;

    // Refused saves are shown through the alerts (the application's; a default when null).
    explicit TVKPartnerSplitsEditor(ManagedObjectContextPtr context, std::shared_ptr<Alerts> alerts = nullptr,
                                    QObject* parent = nullptr);
    ~TVKPartnerSplitsEditor() override;

    // The container of the editors, made on first call.
    QWidget* view();

    // The selected share (none for a partner or a heading row). Another share than
    // the shown one chooses the editor again; the same one only refreshes.
    void setShare(const std::shared_ptr<TVKPartnerShare>& share);
    const std::shared_ptr<TVKPartnerShare>& share() const;
    TVKPartnerSplitsModel* model() const { return m_model.get(); }

    // No share, or a share whose splits are simple.
    bool canEditSimpleSplit() const;
    QString simpleSplitValue() const;
    // Both splits of a simple share take the value; a text that is not a number is
    // refused and the field shows the value again.
    bool setSimpleSplitValue(const QString& text);

    // 0 the sales splits, 1 the ad splits.
    int selectedSplitSegment() const;
    void setSelectedSplitSegment(int segment);
    QList<std::shared_ptr<TVKPartnerSplit>> splits() const;
    int selectedSplitRow() const;
    void selectSplitRow(int row);

    void addSplit();
    void deleteSelectedSplit();
    // The row's split takes the value; refused like the simple value.
    bool setSplitValue(int row, const QString& text);
    // Opens the month picker of the row's split, bounded by its neighbours.
    void selectSplitMonths(int row);
    TVKSplitMonthPicker* monthPicker() const;

    void switchToSimpleView();
    void switchToComplexView();
    Editor currentEditor() const { return m_current; }
    bool isAnimating() const;
    // Completes a running switch at once.
    void finishAnimation();

    QLineEdit* simpleField() const { return m_simpleField; }
    QTableWidget* splitsTable() const { return m_table; }
    QWidget* editorView(Editor editor) const;

signals:
    void splitsChanged();

private:
    class Container;
    void buildSimpleEditor();
    void buildComplexEditor();
    void loadEditor(Editor editor);
    void animateTo(Editor editor);
    void layoutEditors();
    void refresh();
    void fillTable();

    std::unique_ptr<TVKPartnerSplitsModel> m_model;
    Editor m_current = SimpleEditor;
    Editor m_leaving = SimpleEditor;
    double m_progress = 1;
    QPointer<QVariantAnimation> m_animation;
    QPointer<TVKSplitMonthPicker> m_picker;
    QPointer<QWidget> m_view;
    QWidget* m_simple = nullptr;
    QWidget* m_complex = nullptr;
    QLineEdit* m_simpleField = nullptr;
    QLabel* m_simpleNote = nullptr;
    QPushButton* m_toComplex = nullptr;
    QPushButton* m_toSimple = nullptr;
    QButtonGroup* m_segments = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    bool m_filling = false;
};
