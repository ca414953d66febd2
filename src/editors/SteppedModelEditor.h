#pragma once

// The step table of a stepped program with its five step buttons. Each model
// class gets its own column delegates; the editor never owns the model.
// The columns share the table's width while every heading and cell fits in
// its share; in a narrower table each column takes its content's width (the
// last one what room is left) and a table narrower than them all scrolls
// sideways, so no text is cut.

#include <QVector>
#include <QWidget>

class AbstractSteppedModel;
class AdvancedKinematicLoadingModel;
class AdvancedSaturationModel;
class ConsolidationAltModel;
class ConsolidationModel;
class DeformModel;
class QAbstractItemDelegate;
class QTableView;
class RelaxationLoadingModel;
class SteppedLoadingModel;
class SteppedPressuriseModel;
class Ui_SteppedModelEditor;

class SteppedModelEditor : public QWidget
{
    Q_OBJECT
public:
    explicit SteppedModelEditor(QWidget *parent = nullptr);
    ~SteppedModelEditor() override;

    void setModel(AdvancedSaturationModel *model);
    void setModel(ConsolidationModel *model);
    void setModel(ConsolidationAltModel *model);
    void setModel(SteppedLoadingModel *model);
    void setModel(SteppedPressuriseModel *model);
    void setModel(AdvancedKinematicLoadingModel *model);
    void setModel(RelaxationLoadingModel *model);
    void setModel(DeformModel *model);

    void setColumnDelegates(const QList<QAbstractItemDelegate *> &delegates);

    void addStep();
    void removeStep(int row);

    QTableView *view() const;

    // As wide as the step buttons, or as the table with every heading and
    // cell of its columns whole, side by side, whichever is wider.
    QSize sizeHint() const override;

    // The steps the table shows at least, below its header.
    static constexpr int ShownRows = 3;

signals:
    void dataChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

public slots:
    // The step `idx` is the current row, scrolled into sight (a step that
    // begins is seen running).
    void setStepHighlighted(int idx);

private:
    void setModel(AbstractSteppedModel *model);
    void bindChanges(AbstractSteppedModel *model);
    void install(AbstractSteppedModel *model, const QList<QAbstractItemDelegate *> &delegates);
    void applyRowLayout();
    void fitColumns();
    // The width each column's heading and cells need; none without a model.
    QVector<int> columnWidths() const;
    // Their sum, the width the columns need side by side.
    int columnsWidth() const;
    // The table keeps room for its header and three steps however little
    // room the panel has: a panel short of height scrolls in its tab instead.
    void keepRoomForRows();

    Ui_SteppedModelEditor *ui;
};
