#pragma once

// The cell-pressure steps of the saturation by cell-pressure steps.

#include "SteppedTable.h"

#include <QStringList>

struct SteppedPressuriseStep;

class SteppedPressuriseModel : public SteppedTable<SteppedPressuriseStep>
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column { CellPressureColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    using Step = SteppedPressuriseStep;

    // The cell pressure a step gets for an entry of v kPa: 50 kPa for none or
    // less, 50 kPa below the maximum for the maximum or more.
    static Measurements::Pressure limitedCellPressure(double kilopascals, const Measurements::Pressure &maximum);
    // The highest cell pressure a step takes as entered under that maximum:
    // 50 kPa below it.
    static Measurements::Pressure highestCellPressure(const Measurements::Pressure &maximum);

    SteppedPressuriseModel(const Measurements::Pressure &maxCellPressure,
                           const Measurements::Pressure &maxPorePressure, QObject *parent = nullptr);

    QStringList headerList() const override;

    Measurements::Pressure maxPressure() const { return m_maxCellPressure; }

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
    std::optional<double> highestTaken(int column) const override;
    Step newStep(const Step *current) const override;

private:
    Measurements::Pressure m_maxCellPressure;
    Measurements::Pressure m_maxPorePressure;
};

struct SteppedPressuriseStep
{
    Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(50.0);
    int criterion = StepCells::Stabilisation;
    int stabilisationType = SteppedPressuriseModel::AbsoluteStabilisation;
    Measurements::Pressure stabilisationAbsolute = Measurements::Pressure::fromKilopascals(3.0);
    double stabilisationRelative = 0.1;
    Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);
    Measurements::TimeInterval stabilisationTime = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);

    // "Manual", "Duration" or "Stabilisation"; another word changes nothing.
    void setCriterion(const QString &word);
};
