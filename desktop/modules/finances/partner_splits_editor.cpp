/*
 * Shows a share's split in one of two editors, a single field or a table of dated rows, and slides
 * between them. What the person enters goes to TVKPartnerSplitsModel, whose changed signal runs
 * refresh, and refresh rewrites both editors from the model's state. While it does so m_filling is
 * set, so that the widgets' own signals are not taken for input. m_current, m_leaving and
 * m_progress describe a switch, and layoutEditors turns them into positions. The widgets exist
 * only after view(), so methods that need them call it first or return early.
 */
#include "desktop/modules/finances/partner_splits_editor.h"

#include "common/model/entities/entity_classes.h"
#include "desktop/modules/finances/partner_splits_model.h"
#include "desktop/modules/finances/split_month_picker.h"

#include <QButtonGroup>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {
// The values are the table's column numbers and must match the order of the header labels.
enum Column { StartColumn, ValueColumn };
}  // namespace

// Holds both editors side by side during a switch and one of them otherwise; no
// layout, the editor places them.
class TVKPartnerSplitsEditor::Container : public QWidget {
public:
    explicit Container(TVKPartnerSplitsEditor* owner) : m_owner(owner) {}
    // Takes the larger of both editors, hidden or not, so a switch does not change the space asked
    // for. Either pointer may still be null while the view is being built.
    QSize sizeHint() const override {
        QSize size(0, 0);
        for (const QWidget* editor : {m_owner->m_simple, m_owner->m_complex})
            if (editor) size = size.expandedTo(editor->sizeHint());
        return size;
    }
    // The width may shrink to nothing, but the height stays large enough for the taller editor.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    // With no layout to do it, the editors have to be placed again on each resize, also in the
    // middle of a slide, whose offsets depend on the width.
    void resizeEvent(QResizeEvent*) override { m_owner->layoutEditors(); }

private:
    TVKPartnerSplitsEditor* m_owner;
};

TVKPartnerSplitsEditor::TVKPartnerSplitsEditor(ManagedObjectContextPtr context, std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_model(std::make_unique<TVKPartnerSplitsModel>(std::move(context), std::move(alerts))) {
    connect(m_model.get(), &TVKPartnerSplitsModel::changed, this, &TVKPartnerSplitsEditor::refresh);
    connect(m_model.get(), &TVKPartnerSplitsModel::splitsChanged, this, &TVKPartnerSplitsEditor::splitsChanged);
}

TVKPartnerSplitsEditor::~TVKPartnerSplitsEditor() {
    // Stopped first, so no further animation step lays out editors that are being torn down.
    if (m_animation) m_animation->stop();
    // A view that was put into another widget is left for that parent to delete; only a loose one
    // is deleted here.
    if (m_view && !m_view->parent()) delete m_view.data();
}

QWidget* TVKPartnerSplitsEditor::view() {
    if (!m_view) {
        m_view = new Container(this);
        m_view->setAccessibleName(tr("Splits"));
        m_model->setAlertAnchor(m_view);
        // Both editors must exist before loadEditor, because layoutEditors does nothing while one
        // is missing; refresh comes last since it writes into the widgets of both.
        buildSimpleEditor();
        buildComplexEditor();
        loadEditor(canEditSimpleSplit() ? SimpleEditor : ComplexEditor);
        refresh();
    }
    return m_view;
}

TVKSplitMonthPicker* TVKPartnerSplitsEditor::monthPicker() const { return m_picker; }
bool TVKPartnerSplitsEditor::isAnimating() const { return bool(m_animation); }

QWidget* TVKPartnerSplitsEditor::editorView(Editor editor) const { return editor == SimpleEditor ? m_simple : m_complex; }

void TVKPartnerSplitsEditor::buildSimpleEditor() {
    m_simple = new QWidget(m_view);
    m_simple->setAccessibleName(tr("Simple Split"));
    auto* column = new QVBoxLayout(m_simple);
    column->setContentsMargins(0, 6, 0, 6);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Partner's split:")));
    m_simpleField = new QLineEdit;
    m_simpleField->setAccessibleName(tr("Split"));
    m_simpleField->setMaximumWidth(90);
    row->addWidget(m_simpleField);
    row->addStretch();
    m_toComplex = new QPushButton(tr("Dated Splits…"));
    m_toComplex->setAccessibleName(tr("Dated Splits"));
    row->addWidget(m_toComplex);
    column->addLayout(row);
    m_simpleNote = new QLabel;
    // A hint, quieter than the values, yet readable on the tab's light ground.
    QPalette hint = m_simpleNote->palette();
    hint.setColor(QPalette::WindowText, QColor::fromRgbF(0.38f, 0.37f, 0.34f));
    m_simpleNote->setPalette(hint);
    column->addWidget(m_simpleNote);
    column->addStretch();
    // editingFinished also comes when the field merely loses focus. Comparing with the model's
    // text keeps a visit without a change from being stored as an edit.
    connect(m_simpleField, &QLineEdit::editingFinished, this, [this] {
        if (!m_filling && canEditSimpleSplit() && m_model->state().hasShare && m_simpleField->text() != simpleSplitValue())
            setSimpleSplitValue(m_simpleField->text());
    });
    connect(m_toComplex, &QPushButton::clicked, this, &TVKPartnerSplitsEditor::switchToComplexView);
}

void TVKPartnerSplitsEditor::buildComplexEditor() {
    m_complex = new QWidget(m_view);
    m_complex->setAccessibleName(tr("Dated Splits"));
    auto* column = new QVBoxLayout(m_complex);
    column->setContentsMargins(0, 6, 0, 6);
    auto* top = new QHBoxLayout;
    m_toSimple = new QPushButton(tr("‹ Simple"));
    m_toSimple->setAccessibleName(tr("Simple Split"));
    top->addWidget(m_toSimple);
    top->addStretch();
    m_segments = new QButtonGroup(m_complex);
    m_segments->setExclusive(true);
    const QStringList titles = {tr("Sales"), tr("iAd")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i]);
        button->setAccessibleName(titles[i]);
        button->setCheckable(true);
        button->setMinimumWidth(70);
        // The button ids 0 and 1 go to the model as the segment, so the order of the titles
        // decides which kind of split each button shows.
        m_segments->addButton(button, i);
        top->addWidget(button);
    }
    m_segments->button(0)->setChecked(true);
    top->setSpacing(4);
    top->addStretch();
    column->addLayout(top);
    m_table = new QTableWidget(0, 2);
    m_table->setAccessibleName(tr("Dated Split Rows"));
    m_table->setHorizontalHeaderLabels({tr("Starts"), tr("Split")});
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(28);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setMinimumHeight(110);
    column->addWidget(m_table, 1);
    auto* bottom = new QHBoxLayout;
    m_addButton = new QPushButton(QStringLiteral("+"));
    m_addButton->setAccessibleName(tr("Add Split"));
    m_deleteButton = new QPushButton(QStringLiteral("−"));
    m_deleteButton->setAccessibleName(tr("Delete Split"));
    for (auto* b : {m_addButton, m_deleteButton}) {
        b->setFixedWidth(32);
        bottom->addWidget(b);
    }
    bottom->addStretch();
    column->addLayout(bottom);
    connect(m_toSimple, &QPushButton::clicked, this, &TVKPartnerSplitsEditor::switchToSimpleView);
    // idClicked comes from a click only, so refresh can check a button in code without setting the
    // segment again.
    connect(m_segments, &QButtonGroup::idClicked, this, &TVKPartnerSplitsEditor::setSelectedSplitSegment);
    connect(m_addButton, &QPushButton::clicked, this, &TVKPartnerSplitsEditor::addSplit);
    connect(m_deleteButton, &QPushButton::clicked, this, &TVKPartnerSplitsEditor::deleteSelectedSplit);
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Filling the table raises this signal for each cell set, hence the m_filling test. Only
        // the value column is typed into; start months are changed through their button.
        if (m_filling || item->column() != ValueColumn) return;
        // The table is rebuilt after the edit: not while it is still handing the item over.
        const int row = item->row();
        const QString text = item->text();
        QTimer::singleShot(0, this, [this, row, text] { setSplitValue(row, text); });
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_deleteButton) m_deleteButton->setEnabled(selectedSplitRow() >= 0);
    });
}

const std::shared_ptr<TVKPartnerShare>& TVKPartnerSplitsEditor::share() const { return m_model->share(); }

void TVKPartnerSplitsEditor::setShare(const std::shared_ptr<TVKPartnerShare>& share) {
    // Shares are compared by id, not by pointer, so another object for the same share counts as
    // the same selection. The editor the person chose then stays open, and a running slide goes
    // on.
    const auto id = [](const std::shared_ptr<TVKPartnerShare>& s) { return s ? s->objectId() : platform::store::ObjectId(); };
    const bool another = id(share) != id(m_model->share());
    m_model->setShare(share);
    if (another && m_view) {
        // A new selection takes the editor that fits, without animation.
        finishAnimation();
        const bool simple = canEditSimpleSplit();
        // A share that is not simple cannot be shown in the single field, and a simple one goes
        // back to it. This happens only for a new selection: the person may keep the dated editor
        // open on a simple share.
        if (!simple && m_current == SimpleEditor) loadEditor(ComplexEditor);
        if (simple && m_current == ComplexEditor) loadEditor(SimpleEditor);
        refresh();
    }
}

bool TVKPartnerSplitsEditor::canEditSimpleSplit() const { return m_model->state().simple; }

QString TVKPartnerSplitsEditor::simpleSplitValue() const { return m_model->state().simpleValue; }

bool TVKPartnerSplitsEditor::setSimpleSplitValue(const QString& text) { return m_model->setSimpleSplitValue(text); }

int TVKPartnerSplitsEditor::selectedSplitSegment() const { return m_model->segment(); }

void TVKPartnerSplitsEditor::setSelectedSplitSegment(int segment) { m_model->setSegment(segment); }

QList<std::shared_ptr<TVKPartnerSplit>> TVKPartnerSplitsEditor::splits() const { return m_model->splits(); }

// Gives -1 both when no row is selected and when the table has not been built yet.
int TVKPartnerSplitsEditor::selectedSplitRow() const {
    if (!m_table) return -1;
    const auto rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Loads the view first, as the table does not exist before; a row outside the table clears the
// selection instead.
void TVKPartnerSplitsEditor::selectSplitRow(int row) {
    view();
    if (row < 0 || row >= m_table->rowCount()) m_table->clearSelection();
    else m_table->selectRow(row);
}

void TVKPartnerSplitsEditor::addSplit() {
    const int row = m_model->addSplit();
    if (row < 0) return;
    QPointer<TVKPartnerSplitsEditor> self(this);
    // The selection waits for the next turn of the event loop, after the table work set off by the
    // new split. If the row is not there by then, selectSplitRow just clears the selection.
    QTimer::singleShot(0, this, [self, row] {
        if (self) self->selectSplitRow(row);
    });
}

void TVKPartnerSplitsEditor::deleteSelectedSplit() { m_model->deleteSplit(selectedSplitRow()); }

bool TVKPartnerSplitsEditor::setSplitValue(int row, const QString& text) { return m_model->setSplitValue(row, text); }

// The limits are worked out once, on opening, from the split's neighbours at that moment.
void TVKPartnerSplitsEditor::selectSplitMonths(int row) {
    const auto list = splits();
    if (row < 0 || row >= list.size()) return;
    view();
    if (m_picker) delete m_picker.data();  // a new opening replaces the old pop-over
    selectSplitRow(row);
    const auto limits = m_model->monthLimits(row);
    const auto split = list[row];
    m_picker = new TVKSplitMonthPicker(limits.min, limits.max, split->startDate(), this);
    // The callback holds the split itself and not its row number, so rows added or removed
    // meanwhile cannot direct the month to another split. The model is guarded because m_model is
    // destroyed before this object's QObject children are.
    QPointer<TVKPartnerSplitsModel> model(m_model.get());
    m_picker->setOnChange([model, split](const platform::Date& month) {
        if (model) model->moveSplitToMonth(split, month);
    });
    // The pop-over points at the row's month button, or at the table when that cell has no widget.
    QWidget* anchor = m_table->cellWidget(row, StartColumn);
    m_picker->showAt(anchor ? anchor : m_table);
}

void TVKPartnerSplitsEditor::switchToSimpleView() { animateTo(SimpleEditor); }
void TVKPartnerSplitsEditor::switchToComplexView() { animateTo(ComplexEditor); }

// Sets the resting state without a slide: nothing is leaving and the progress is complete, so
// layoutEditors shows this editor alone.
void TVKPartnerSplitsEditor::loadEditor(Editor editor) {
    m_current = editor;
    m_leaving = editor;
    m_progress = 1;
    layoutEditors();
}

void TVKPartnerSplitsEditor::animateTo(Editor editor) {
    view();
    // A slide still running is brought to its end first, so two animations never move the editors
    // at once. Since m_current names the target from the start of a slide, asking again for the
    // same editor only completes it.
    finishAnimation();
    if (editor == m_current) return;
    m_leaving = m_current;
    m_current = editor;
    m_progress = 0;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kSwitchMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        layoutEditors();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        // Cleared before refresh, so isAnimating() is already false by then. The animation is
        // still emitting its signal, so it may only be deleted later.
        m_animation = nullptr;
        animation->deleteLater();
        m_leaving = m_current;
        m_progress = 1;
        layoutEditors();
        refresh();
    });
    m_animation = animation;
    // Places the editors for progress 0 before the first step, with the incoming one just outside
    // the edge.
    layoutEditors();
    animation->start();
}

void TVKPartnerSplitsEditor::finishAnimation() {
    if (!m_animation) return;
    // Jumping to the end makes Qt stop the animation and emit finished, so the handler above
    // normally runs inside this call and clears m_animation. The second test is there for an
    // animation that is still set afterwards.
    m_animation->setCurrentTime(m_animation->duration());
    if (m_animation) m_animation->stop();
}

void TVKPartnerSplitsEditor::layoutEditors() {
    if (!m_view || !m_simple || !m_complex) return;
    const int w = m_view->width(), h = m_view->height();
    QWidget* incoming = editorView(m_current);
    QWidget* outgoing = editorView(m_leaving);
    // At rest the current editor fills the view and the other is hidden, so it cannot take focus
    // or clicks.
    if (incoming == outgoing || m_progress >= 1) {
        editorView(m_current == SimpleEditor ? ComplexEditor : SimpleEditor)->hide();
        incoming->setGeometry(0, 0, w, h);
        incoming->show();
        return;
    }
    // The simple editor comes in from the left, the complex one from the right.
    const int sign = m_current == SimpleEditor ? -1 : 1;
    const int shift = int(std::lround(m_progress * w));
    // The two editors stay edge to edge. With a width of 400 and progress 0.25 the shift is 100:
    // going to the complex editor, it stands at 300 and the simple one at -100; going back, the
    // signs turn and they stand at 100 and -300.
    incoming->setGeometry(sign * (w - shift), 0, w, h);
    outgoing->setGeometry(-sign * shift, 0, w, h);
    incoming->show();
    outgoing->show();
}

void TVKPartnerSplitsEditor::refresh() {
    if (!m_view) return;
    // Setting table items raises itemChanged, and disabling a focused field can raise
    // editingFinished; without the flag either could be stored as an edit.
    m_filling = true;
    const auto& state = m_model->state();
    m_simpleField->setText(state.simpleValue);
    m_simpleField->setEnabled(state.simple && state.hasShare);
    m_simpleNote->setText(!state.hasShare ? tr("Select a share to see its split.")
                          : state.simple  ? tr("The partner's fraction of sales and iAd revenue (0.5 is half).")
                                          : tr("This share has dated splits."));
    m_toComplex->setEnabled(state.hasShare);
    m_toSimple->setEnabled(state.simple);
    m_segments->button(m_model->segment())->setChecked(true);
    m_addButton->setEnabled(state.hasShare);
    fillTable();
    // Comes after fillTable, which may bring back or lose the selection this depends on.
    m_deleteButton->setEnabled(selectedSplitRow() >= 0);
    m_filling = false;
}

void TVKPartnerSplitsEditor::fillTable() {
    // Read before the rows are rebuilt, since the rebuild can change the selection.
    const int kept = selectedSplitRow();
    const auto& lines = m_model->state().lines;
    m_table->clearContents();
    m_table->setRowCount(int(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        auto* month = new QPushButton(lines[row].month);
        month->setAccessibleName(tr("Start Month"));
        month->setFlat(true);
        connect(month, &QPushButton::clicked, this, [this, month] {
            // The button looks up its row when clicked instead of remembering a number, so it
            // opens the month of the row it stands in now.
            for (int r = 0; r < m_table->rowCount(); ++r)
                if (m_table->cellWidget(r, StartColumn) == month) selectSplitMonths(r);
        });
        m_table->setCellWidget(row, StartColumn, month);
        m_table->setItem(row, StartColumn, new QTableWidgetItem);
        auto* item = new QTableWidgetItem(lines[row].value);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, ValueColumn, item);
    }
    // The selection is restored by row number, not by split. After row 1 of three is deleted, the
    // split that moved up to row 1 is selected; after row 2 is deleted, two lines remain and this
    // selects nothing.
    if (kept >= 0 && kept < lines.size()) m_table->selectRow(kept);
}
