/*
 * Shows a stepped program as a table of steps with buttons that add, remove, move and duplicate
 * them. Each public setModel overload takes its columns from columnsOf(), turns them into
 * delegates and attaches the model through the private overload, which also wires the buttons. A
 * button runs a model operation on the current index, and the row it returns goes to
 * setStepHighlighted(). bindChanges() has fitColumns() choose the column widths anew after changes
 * of data or rows. One setModel call per editor is assumed, since a further call adds button
 * connections and removes none.
 */
#include "SteppedModelEditor.h"

#include "ui_SteppedModelEditor.h"

#include "AdvancedKinematicLoadingModel.h"
#include "AdvancedSaturationModel.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationModel.h"
#include "DeformModel.h"
#include "EditorLog.h"
#include "ItemDelegates.h"
#include "ReadoutTexts.h"
#include "RelaxationLoadingModel.h"
#include "SteppedLoadingModel.h"
#include "SteppedPressuriseModel.h"

#include <QDebug>
#include <QHeaderView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <numeric>

namespace {

// One column of a step table: which delegate, and its settings.
struct Column
{
    // Time and TimeLong use no settings, Combo only the texts, AutoSuffix the texts and decimals.
    enum Kind { Spin, SpinAuto, Combo, Time, TimeLong, Weighted, AutoSuffix };
    Kind kind;
    QStringList texts;          // suffix (first entry), units or combo items
    QList<int> decimals;        // per unit; for Spin/SpinAuto the one decimals count
    double maximum = 0;
    double step = 0.005;
};

QStringList criteria()
{
    // The free functions borrow the editor's tr() and with it its translation context. The order
    // matters: index 1 is time here but stabilisation in consolidationCriteria(), so the two lists
    // cannot stand in for each other.
    return {SteppedModelEditor::tr("вручную"), SteppedModelEditor::tr("время"),
            SteppedModelEditor::tr("стабилизация")};
}

QStringList consolidationCriteria()
{
    return {SteppedModelEditor::tr("вручную"), SteppedModelEditor::tr("стабилизация"),
            SteppedModelEditor::tr("время")};
}

QStringList kinematicCriteria()
{
    // Same order as the units of the Kinematic value column: stress with kPa, strain with percent.
    return {SteppedModelEditor::tr("эффективное осевое напряжение"), SteppedModelEditor::tr("осевая деформация")};
}

QString kpaPercent() { return strKPa.toString() + QLatin1Char(' ') + strPercent.toString(); }

// The columns of every step table; maxA and maxB are the model's own limits
// where a column takes one.
enum class Program { Saturation, Consolidation, Compaction, Loading, Pressurise, Kinematic, Relaxation, Deform };

// Each entry fills Column in order: kind, texts, decimals, maximum, step; what is left out keeps
// its default. The entry's position is the table column it serves, so the order must match the
// model's columns. maxA counts in Saturation and Pressurise, maxB in Saturation alone.
QVector<Column> columnsOf(Program program, double maxA = 0, double maxB = 0)
{
    switch (program) {
    case Program::Saturation:
        return {{Column::Spin, {strKPa}, {0}, maxA, 5},
                {Column::SpinAuto, {strKPa}, {0}, maxB, 5},
                {Column::Combo, criteria()},
                {Column::Weighted, {strKPa, strPercent}, {0, 2}, 100},
                {Column::Time}};
    case Program::Consolidation:
        return {{Column::Spin, {strKPa}, {0}, 9999, 5},
                {Column::Combo, consolidationCriteria()},
                {Column::Spin, {strPercent}, {2}, 99.99, 0.05},
                {Column::TimeLong}};
    case Program::Compaction:
        return {{Column::Spin, {strKPa}, {0}, 9999, 5},
                {Column::Combo, criteria()},
                {Column::Weighted, {strCm3, strPercent}, {3, 2}, 100},
                {Column::Time}};
    case Program::Loading:
        return {{Column::Weighted, {strKPa, strN}, {3, 2}, 999999},
                {Column::Combo, criteria()},
                {Column::Weighted, {strMm, strPercent}, {3, 2}, 100},
                {Column::TimeLong}};
    case Program::Pressurise:
        return {{Column::Spin, {strKPa}, {0}, maxA, 5},
                {Column::Combo, criteria()},
                {Column::Weighted, {strKPa, strPercent}, {0, 2}, 100},
                {Column::Time}};
    case Program::Kinematic:
        return {{Column::Spin, {strMmPerMin}, {3}, 200, 0.1},
                {Column::Combo, kinematicCriteria()},
                {Column::AutoSuffix, {strKPa, strPercent}, {0, 2}}};
    case Program::Relaxation:
        return {{Column::Weighted, {strMm, kpaPercent()}, {3, 2}, 50},
                {Column::Combo, criteria()},
                {Column::Spin, {strKPa}, {2}, 1000, 0.005},
                {Column::Time}};
    case Program::Deform:
        return {{Column::Combo, criteria()},
                {Column::Weighted, {strMm, strPercent, strKPa}, {3, 2, 0}, 100000},
                {Column::TimeLong}};
    }
    // Not reached for the listed programs. With no default case a compiler can warn of a program
    // left out above.
    return {};
}

QAbstractItemDelegate *makeDelegate(const Column &c, QObject *parent)
{
    switch (c.kind) {
    case Column::Spin:
    case Column::SpinAuto: {
        SpinBoxDelegate *d = c.kind == Column::Spin ? new SpinBoxDelegate(c.texts.value(0), c.maximum, parent)
                                                    : new SpinBoxDelegateAuto(c.texts.value(0), c.maximum, parent);
        d->setSingleStep(c.step);
        d->setDecimals(c.decimals.value(0, 3));
        return d;
    }
    case Column::Combo:
        return new ComboBoxDelegate(c.texts, parent);
    case Column::Time:
        return new TimeIntervalDelegate(parent);
    case Column::TimeLong:
        return new TimeLongIntervalDelegate(parent);
    case Column::Weighted:
        return new WeightedDelegate(c.texts, c.decimals, c.maximum, parent);
    case Column::AutoSuffix:
        return new SpinBoxDelegateAutoSuffix(c.texts, c.decimals, parent);
    }
    return nullptr;
}

// The list keeps the order of the columns, so its index is the column number; the parent owns the
// delegates.
QList<QAbstractItemDelegate *> makeDelegates(const QVector<Column> &columns, QObject *parent)
{
    QList<QAbstractItemDelegate *> delegates;
    for (const Column &c : columns)
        delegates << makeDelegate(c, parent);
    return delegates;
}

} // namespace

SteppedModelEditor::SteppedModelEditor(QWidget *parent) : QWidget(parent), ui(new Ui_SteppedModelEditor)
{
    ui->setupUi(this);
    applyRowLayout();
}

SteppedModelEditor::~SteppedModelEditor()
{
    delete ui;
}

QTableView *SteppedModelEditor::view() const
{
    return ui->stepView;
}

void SteppedModelEditor::applyRowLayout()
{
    const int height = fontMetrics().height() + 8;
    ui->stepView->verticalHeader()->setMinimumSectionSize(height);
    ui->stepView->verticalHeader()->setDefaultSectionSize(height);
    ui->stepView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fitColumns();
}

void SteppedModelEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumns();
    keepRoomForRows();
}

// With a 30 px header, 24 px rows, a 15 px scroll bar and a 1 px frame the minimum is 30 + 72 + 15
// + 2 = 119 px. It is worked out again at each resize, as the header's hint may have changed
// since.
void SteppedModelEditor::keepRoomForRows()
{
    // The header's height is known once the style sheet and the model's
    // headings are in.
    QTableView *view = ui->stepView;
    constexpr int Rows = ShownRows;
    // A narrow table scrolls sideways: its scroll bar takes no step's room.
    view->setMinimumHeight(view->horizontalHeader()->sizeHint().height()
                           + Rows * view->verticalHeader()->defaultSectionSize()
                           + view->horizontalScrollBar()->sizeHint().height() + 2 * view->frameWidth());
}

QVector<int> SteppedModelEditor::columnWidths() const
{
    QTableView *view = ui->stepView;
    QHeaderView *header = view->horizontalHeader();
    QVector<int> widths;
    if (!view->model())
        return widths;
    const QAbstractItemView *cells = view; // the table's own override is protected
    // The heading or the widest cell, whichever needs more. The call through the base class still
    // reaches the table's version, since it is virtual.
    for (int column = 0; column < header->count(); ++column)
        widths << qMax(header->sectionSizeHint(column), cells->sizeHintForColumn(column));
    return widths;
}

int SteppedModelEditor::columnsWidth() const
{
    const QVector<int> widths = columnWidths();
    return std::accumulate(widths.cbegin(), widths.cend(), 0);
}

QSize SteppedModelEditor::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    const int needed = columnsWidth();
    if (needed == 0)
        return hint;
    const QTableView *view = ui->stepView;
    const QMargins margins = layout()->contentsMargins();
    // isHidden() rather than isVisible(): the latter is also false before the editor is first
    // shown, when layouts already ask for this hint.
    const int numbers = view->verticalHeader()->isHidden() ? 0 : view->verticalHeader()->sizeHint().width();
    // The room fitColumns() leaves beside the step numbers, the vertical
    // scroll bar's included.
    const int table = needed + 2 * view->frameWidth() + numbers + view->verticalScrollBar()->sizeHint().width();
    // With columns of 400 px, a 1 px frame, 30 px of step numbers, a 15 px scroll bar and side
    // margins of 9 px the table asks for 465 px; a wider form hint wins.
    hint.setWidth(qMax(hint.width(), table + margins.left() + margins.right()));
    return hint;
}

// Take widths of 60, 120 and 80 px. In 400 px of room 3 * 120 = 360 fits, so the columns share
// equally. In 300 px it does not, but their sum of 260 does, so the last column stretches. In 200
// px the table scrolls sideways.
void SteppedModelEditor::fitColumns()
{
    QTableView *view = ui->stepView;
    QHeaderView *header = view->horizontalHeader();
    // An empty header has no section 0 to ask for its mode, and max_element() over no widths has
    // nothing to point at.
    if (!view->model() || header->count() == 0)
        return;
    const QVector<int> widths = columnWidths();
    const int needed = std::accumulate(widths.cbegin(), widths.cend(), 0);
    const int widest = *std::max_element(widths.cbegin(), widths.cend());
    // The room beside the step numbers, as if the vertical scroll bar were
    // shown: a scroll bar coming and going then switches nothing.
    const int room = view->width() - 2 * view->frameWidth() - view->verticalHeader()->width()
                     - view->verticalScrollBar()->sizeHint().width();
    // Equal shares while the widest column fits in its share; else each
    // column its content's width, the last one taking what room is left.
    const QHeaderView::ResizeMode mode =
        widest * widths.size() <= room ? QHeaderView::Stretch : QHeaderView::ResizeToContents;
    // Set only on a change, since this runs at each edit and resize and a new mode lays the
    // sections out again.
    if (header->sectionResizeMode(0) != mode)
        header->setSectionResizeMode(mode);
    header->setStretchLastSection(mode == QHeaderView::ResizeToContents && needed <= room);
}

void SteppedModelEditor::setColumnDelegates(const QList<QAbstractItemDelegate *> &delegates)
{
    for (int i = 0; i < delegates.size(); ++i)
        ui->stepView->setItemDelegateForColumn(i, delegates.at(i));
}

void SteppedModelEditor::setModel(AbstractSteppedModel *model)
{
    ui->stepView->setModel(model);
    // Each operation takes the current index, invalid when nothing is current, and returns the row
    // to highlight.
    const auto bind = [this](QPushButton *button, std::function<int(const QModelIndex &)> operation) {
        connect(button, &QPushButton::clicked, this, [this, button, operation]() {
            qDebug() << EditorLog::instrumentName(parent()) << button->objectName();
            setStepHighlighted(operation(ui->stepView->currentIndex()));
        });
    };
    // The lambdas hold the bare model pointer, so the model has to live as long as the buttons can
    // be clicked.
    bind(ui->btnLeftStepAdd, [model](const QModelIndex &i) { return model->insertStep(i); });
    bind(ui->btnMiddleStepRemove, [model](const QModelIndex &i) { return model->removeStep(i); });
    bind(ui->btnMiddleStepUp, [model](const QModelIndex &i) { return model->moveStep(i, -1); });
    bind(ui->btnRightStepDown, [model](const QModelIndex &i) { return model->moveStep(i, +1); });
    bind(ui->btnDuplicateStep, [model](const QModelIndex &i) { return model->duplicateStep(i); });
}

void SteppedModelEditor::bindChanges(AbstractSteppedModel *model)
{
    connect(model, &QAbstractItemModel::dataChanged, this, [this]() { emit dataChanged(); });
    // Longer texts may no longer fit the shared widths.
    connect(model, &QAbstractItemModel::dataChanged, this, &SteppedModelEditor::fitColumns);
    connect(model, &QAbstractItemModel::rowsInserted, this, &SteppedModelEditor::fitColumns);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SteppedModelEditor::fitColumns);
    connect(model, &QAbstractItemModel::modelReset, this, &SteppedModelEditor::fitColumns);
    fitColumns();
    keepRoomForRows();
}

void SteppedModelEditor::install(AbstractSteppedModel *model, const QList<QAbstractItemDelegate *> &delegates)
{
    // Delegates go in before bindChanges() measures the columns, because the cells' size hints
    // come from them. The setModel() called next is the private overload, chosen by the argument's
    // type.
    setColumnDelegates(delegates);
    setModel(model);
    bindChanges(model);
    // The columns' width is known now.
    updateGeometry();
}

void SteppedModelEditor::setModel(AdvancedSaturationModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Saturation, model->maxCellPressure().toKilopascals(),
                                           model->maxPorePressure().toKilopascals()),
                                 this));
}

void SteppedModelEditor::setModel(ConsolidationModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Consolidation), this));
}

void SteppedModelEditor::setModel(ConsolidationAltModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Compaction), this));
}

void SteppedModelEditor::setModel(SteppedLoadingModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Loading), this));
}

void SteppedModelEditor::setModel(SteppedPressuriseModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Pressurise, model->maxPressure().toKilopascals()), this));
}

void SteppedModelEditor::setModel(AdvancedKinematicLoadingModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Kinematic), this));
}

void SteppedModelEditor::setModel(RelaxationLoadingModel *model)
{
    install(model, makeDelegates(columnsOf(Program::Relaxation), this));
}

void SteppedModelEditor::setModel(DeformModel *model)
{
    // Installed one by one, then the row layout is set once more.
    const QList<QAbstractItemDelegate *> delegates = makeDelegates(columnsOf(Program::Deform), this);
    for (int i = 0; i < delegates.size(); ++i)
        ui->stepView->setItemDelegateForColumn(i, delegates.at(i));
    applyRowLayout();
    // The cast picks the private overload; without it this method would call itself.
    setModel(static_cast<AbstractSteppedModel *>(model));
    bindChanges(model);
}

void SteppedModelEditor::addStep()
{
    // Emitting the signal takes the same path as a click: log, insert, highlight. Unlike click()
    // it also works while the button is disabled.
    emit ui->btnLeftStepAdd->clicked(false);
}

void SteppedModelEditor::removeStep(int row)
{
    // The bound operation acts on the current index, so the row is made current first.
    if (ui->stepView->model())
        ui->stepView->setCurrentIndex(ui->stepView->model()->index(row, 0));
    emit ui->btnMiddleStepRemove->clicked(false);
}

void SteppedModelEditor::setStepHighlighted(int idx)
{
    QAbstractItemModel *model = ui->stepView->model();
    if (!model)
        return;
    // An idx outside the rows gives an invalid index, which clears the current cell and ends here.
    const QModelIndex step = model->index(idx, 0);
    ui->stepView->setCurrentIndex(step);
    if (!step.isValid())
        return;
    // Once the table has laid out what changed with the step, its row is
    // brought into sight: in the table, and in each scrolled pane around it.
    QPointer<QTableView> view = ui->stepView;
    // Follows its step when rows shift before the timer fires, and turns invalid if the step is
    // removed.
    const QPersistentModelIndex row(step);
    QTimer::singleShot(0, this, [view, row] {
        if (!view || !row.isValid())
            return;
        view->scrollTo(row);
        // Read after scrollTo(), which moves the row within the viewport.
        const QRect place = view->visualRect(row);
        for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(up);
            if (!area || !area->widget())
                continue;
            // ensureVisible() expects coordinates of the pane's widget, not of the table's
            // viewport.
            const QPoint middle = view->viewport()->mapTo(area->widget(), place.center());
            // The margins lie around the middle point: half the width covers the cell, and the
            // full height of, say, 24 px leaves 12 px above and below it.
            area->ensureVisible(middle.x(), middle.y(), place.width() / 2, place.height());
        }
    });
}
