#pragma once

// The cell-pressure steps of the saturation by cell-pressure steps.

#include "AbstractSteppedModel.h"

#include <QStringList>

class SteppedPressuriseModel : public AbstractSteppedModel
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column { CellPressureColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    struct Step
    {
        Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(50.0);
        int criterion = StepCells::Stabilisation;
        int stabilisationType = AbsoluteStabilisation;
        Measurements::Pressure stabilisationAbsolute = Measurements::Pressure::fromKilopascals(3.0);
        double stabilisationRelative = 0.1;
        Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);
        Measurements::TimeInterval stabilisationTime = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);

        // "Manual", "Duration" or "Stabilisation"; another word changes nothing.
        void setCriterion(const QString &word);
    };

    // The cell pressure a step gets for an entry of v kPa: 50 kPa for none or
    // less, 50 kPa below the maximum for the maximum or more.
    static Measurements::Pressure limitedCellPressure(double kilopascals, const Measurements::Pressure &maximum);

    SteppedPressuriseModel(const Measurements::Pressure &maxCellPressure,
                           const Measurements::Pressure &maxPorePressure, QObject *parent = nullptr);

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

    Measurements::Pressure maxPressure() const { return m_maxCellPressure; }

private:
    QList<Step> m_steps;
    Measurements::Pressure m_maxCellPressure;
    Measurements::Pressure m_maxPorePressure;
};
