#pragma once

// The compaction steps of the triaxial test: each step with its own criterion.

#include "AbstractSteppedModel.h"

#include <QStringList>

class ConsolidationAltModel : public AbstractSteppedModel
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column { CellPressureColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    struct Step
    {
        Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(50.0);
        int criterion = StepCells::Stabilisation;
        int stabilisationType = RelativeStabilisation;
        Measurements::Volume stabilisationAbsolute = Measurements::Volume::fromCubicCentimeters(0.0);
        double stabilisationRelative = 0.0015;
        Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 1, 0);
        Measurements::TimeInterval stabilisationTime = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 1, 0);
    };

    explicit ConsolidationAltModel(QObject *parent = nullptr);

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
