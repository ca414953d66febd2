/*
 * Sets up three small editors, each a table view over a one-row model: a loading rate, a
 * deformation limit and a pressure limit. Each constructor prepares row height, column delegates
 * and headers; a setModel overload then attaches the model and sizes the table to it. The loading
 * editor keeps its column headings and only caps its height, in fitHeight(). The two limit editors
 * hide both headers and take an exact height from fitRow(), which runs again when a column changes
 * width. The delegates get a Qt parent, because a view does not own them.
 */
#include "OneRowEditors.h"

#include "ui_KinematicLoadingModelEditor.h"
#include "ui_MaxDeformModelEditor.h"
#include "ui_MaxPressureModelEditor.h"

#include "EditorLog.h"
#include "ItemDelegates.h"
#include "KinematicLoadingModel.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "ReadoutTexts.h"

#include <QDebug>
#include <QHeaderView>
#include <QScrollBar>

namespace {

void setRowHeight(QWidget *editor, QTableView *view)
{
    const int height = editor->fontMetrics().height() + 8;
    // The minimum counts where rows size themselves to their contents, as in fitCaptionRow(): a
    // short text still gets the full height.
    view->verticalHeader()->setMinimumSectionSize(height);
    view->verticalHeader()->setDefaultSectionSize(height);
}

void stretchColumns(QTableView *view)
{
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

// The one-row table of a limit is as high as its row, and its row as high
// as the caption wrapped at its column's width: at every width the caption
// is read whole (no line cut at the table's foot) and no empty space stands
// under the row. The row's height follows the column's width.
void fitRow(QTableView *view)
{
    // Rows are measured first, because length() sums their current heights: a 40 px row in a 1 px
    // frame makes the view 42 px high. Without a model the length is 0 and only the frame remains.
    view->resizeRowsToContents();
    view->setFixedHeight(2 * view->frameWidth() + view->verticalHeader()->length());
}

void fitCaptionRow(QTableView *view)
{
    view->setItemDelegateForColumn(0, new WordWrapTextDelegate(view));
    // A scroll bar would take room from the viewport, and the fixed height has none to spare.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Once the column has its new width (the header is still laying out its
    // sections when it tells of one).
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, view, [view] { fitRow(view); },
                     Qt::QueuedConnection);
    fitRow(view);
}

WeightedDelegate *deformDelegate(QObject *parent)
{
    // Units and decimals pair up by position: 3 decimals go with mm, 2 with percent.
    return new WeightedDelegate({strMm, strPercent}, {3, 2}, 100, parent);
}

} // namespace

// ---- KinematicLoadingModelEditor

KinematicLoadingModelEditor::KinematicLoadingModelEditor(QWidget *parent)
    : QWidget(parent), ui(new Ui_KinematicLoadingModelEditor)
{
    ui->setupUi(this);
    setRowHeight(this, ui->kinematicView);
    ui->kinematicView->setItemDelegateForColumn(1, deformDelegate(this));
    stretchColumns(ui->kinematicView);
    ui->kinematicView->verticalHeader()->hide();
    // The editor is no higher than its table (see fitHeight) and leaves the
    // room it does not need to its neighbours.
    layout()->setSizeConstraint(QLayout::SetMinAndMaxSize);
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
}

KinematicLoadingModelEditor::~KinematicLoadingModelEditor()
{
    delete ui;
}

QTableView *KinematicLoadingModelEditor::view() const
{
    return ui->kinematicView;
}

void KinematicLoadingModelEditor::setModel(QAbstractItemModel *model)
{
    m_model = model;
    ui->kinematicView->setModel(model);
    fitHeight();
}

void KinematicLoadingModelEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitHeight(); // the style sheet has set the heading's padding by now
}

void KinematicLoadingModelEditor::fitHeight()
{
    QTableView *view = ui->kinematicView;
    if (!view->model())
        return;
    // The bar counts only while it shows: with a 1 px frame, a 25 px heading and a 24 px row the
    // cap is 51 px, and a 15 px bar makes it 66.
    const QScrollBar *sideways = view->horizontalScrollBar();
    view->setMaximumHeight(2 * view->frameWidth() + view->horizontalHeader()->sizeHint().height()
                           + view->verticalHeader()->length()
                           + (sideways->isVisible() ? sideways->sizeHint().height() : 0));
}

void KinematicLoadingModelEditor::setModel(KinematicLoadingModel *model)
{
    // The cast picks the general overload; without it the call would come back to this one and
    // never end.
    setModel(static_cast<QAbstractItemModel *>(model));
    auto *speed = new SpinBoxDelegate(strMmPerMin, 200, this);
    speed->setSingleStep(0.001);
    speed->setDecimals(4);
    ui->kinematicView->setItemDelegateForColumn(0, speed);
}

void KinematicLoadingModelEditor::setModel(KinematicPressurisedLoadingModel *model)
{
    setModel(static_cast<QAbstractItemModel *>(model));
    // 5001, so that the steps of 100 reach 5000 whatever the rounding.
    auto *rate = new SpinBoxDelegate(strKPaPerSec, 5001, this);
    rate->setSingleStep(100);
    rate->setDecimals(0);
    using Model = KinematicPressurisedLoadingModel;
    // The callback words the message for a rejected entry. Its arg() calls fill %1 to %4 in turn,
    // so their order must follow the text. The upper bound shown is one below RateLimitKpa, so a
    // limit of 5001 would read as 5000.
    rate->setRefusal(tr("Скорость нагружения"), [](double typed, double kept) {
        return tr("Скорость нагружения %1 кПа/с не принята: скорость должна быть от %2 до %3 кПа/с. "
                  "Оставлена прежняя скорость %4 кПа/с.")
            .arg(typed, 0, 'g', 6)
            .arg(Model::MinRateKpa, 0, 'f', 0)
            .arg(Model::RateLimitKpa - 1.0, 0, 'f', 0)
            .arg(kept, 0, 'g', 6);
    });
    ui->kinematicView->setItemDelegateForColumn(0, rate);
}

// ---- MaxDeformModelEditor

MaxDeformModelEditor::MaxDeformModelEditor(QWidget *parent) : QWidget(parent), ui(new Ui_MaxDeformModelEditor)
{
    ui->setupUi(this);
    setRowHeight(this, ui->maxDeformView);
    ui->maxDeformView->setItemDelegateForColumn(1, deformDelegate(this));
    stretchColumns(ui->maxDeformView);
    // With both headers hidden the frame and the row make up the whole height, as fitRow() counts
    // it.
    ui->maxDeformView->horizontalHeader()->hide();
    ui->maxDeformView->verticalHeader()->hide();
    // The caption, not editable, wraps.
    fitCaptionRow(ui->maxDeformView);
}

MaxDeformModelEditor::~MaxDeformModelEditor()
{
    delete ui;
}

QTableView *MaxDeformModelEditor::view() const
{
    return ui->maxDeformView;
}

void MaxDeformModelEditor::setModel(QAbstractItemModel *model)
{
    // Null for a model of another class, which the view shows all the same.
    m_model = qobject_cast<MaxDeformModel *>(model);
    ui->maxDeformView->setModel(model);
    fitRow(ui->maxDeformView);
}

void MaxDeformModelEditor::setModel(MaxDeformModel *model)
{
    m_model = model;
    ui->maxDeformView->setModel(model);
    fitRow(ui->maxDeformView);
    connect(model, &QAbstractItemModel::dataChanged, this, [this]() {
        // parent() is read at each change, so the log line follows the editor if it is moved to
        // another parent.
        qDebug() << EditorLog::instrumentName(parent()) << "MaxDeformModelEditor dataChanged";
    });
}

// ---- MaxPressureModelEditor

MaxPressureModelEditor::MaxPressureModelEditor(QWidget *parent)
    : QWidget(parent), ui(new Ui_MaxPressureModelEditor)
{
    ui->setupUi(this);
    QTableView *view = ui->maxPressureView;
    setRowHeight(this, view);
    auto *limit = new SpinBoxDelegateAuto(strKPa, 100000000, this);
    stretchColumns(view);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    // Column 1 takes the value; column 0 goes to the wrapping delegate in fitCaptionRow().
    view->setItemDelegateForColumn(1, limit);
    fitCaptionRow(view);
}

MaxPressureModelEditor::~MaxPressureModelEditor()
{
    delete ui;
}

QTableView *MaxPressureModelEditor::view() const
{
    return ui->maxPressureView;
}

void MaxPressureModelEditor::setModel(QAbstractItemModel *model)
{
    m_model = qobject_cast<MaxPressureModel *>(model);
    ui->maxPressureView->setModel(model);
    fitRow(ui->maxPressureView);
}

void MaxPressureModelEditor::setModel(MaxPressureModel *model)
{
    m_model = model;
    ui->maxPressureView->setModel(model);
    fitRow(ui->maxPressureView);
    connect(model, &QAbstractItemModel::dataChanged, this, [this]() {
        qDebug() << EditorLog::instrumentName(parent()) << "MaxPressureModel dataChanged";
    });
}
