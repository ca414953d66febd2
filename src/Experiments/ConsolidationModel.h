#pragma once

// The consolidation steps of the triaxial test: every step but the last lasts
// its time; the last one ends by its own criterion.

#include "AbstractSteppedModel.h"

#include <QStringList>

class ConsolidationModel : public AbstractSteppedModel
{
    Q_OBJECT

public:
    // This table's own criterion codes.
    enum Criterion { Manual = 0, Stabilisation = 1, Time = 2 };
    enum Column { CellPressureColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    struct Step
    {
        Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(50.0);
        int criterion = Time;
        double stabilisation = 0.05;
        Measurements::TimeLongInterval duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 5, 0);
        Measurements::TimeLongInterval finalDuration =
            Measurements::TimeLongInterval::fromHoursMinutesSeconds(2, 30, 0);
    };

    // The cell pressure a step gets for an entry of v kPa (shared with the
    // compaction steps): 50 kPa for 0, 2795 kPa for 2800 kPa or more.
    static Measurements::Pressure limitedCellPressure(double kilopascals);

    explicit ConsolidationModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int insertStep(const QModelIndex &index) override;
    int removeStep(const QModelIndex &index) override;
    int moveStep(const QModelIndex &index, int delta) override;
    int duplicateStep(const QModelIndex &index) override;

    Step step(int row) const;
    int stepCount() const;
    int addStep(const Step &step);
    void setStep(const QModelIndex &index, const Step &step);
    bool isLastStep(int row) const;

private:
    QList<Step> m_steps;
};
