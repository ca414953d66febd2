#pragma once

// The steps of the back-pressure saturation: each a cell pressure and a
// differential pressure (cell pressure less back pressure).

#include "SteppedTable.h"

#include <QStringList>

struct AdvancedSaturationStep;

class AdvancedSaturationModel : public SteppedTable<AdvancedSaturationStep>
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column {
        CellPressureColumn = 0,
        DiffPressureColumn,
        CriterionColumn,
        StabilisationColumn,
        TimeColumn,
        ColumnCount
    };

    using Step = AdvancedSaturationStep;

    AdvancedSaturationModel(const Measurements::Pressure &maxCellPressure,
                            const Measurements::Pressure &maxPorePressure, QObject *parent = nullptr);

    QStringList headerList() const override;

    // Writes the running step back cell by cell, so that the table's limits
    // apply, except to the cell pressure the step applies, which is kept as it
    // is; a row outside the table is left alone.
    void editStep(int row, const Step &step);

    Measurements::Pressure maxCellPressure() const { return m_maxCellPressure; }
    Measurements::Pressure maxPorePressure() const { return m_maxPorePressure; }

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
    std::optional<double> highestTaken(int column) const override;

private:
    Measurements::Pressure m_maxCellPressure;
    Measurements::Pressure m_maxPorePressure;
};

struct AdvancedSaturationStep
{
    Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(100.0);
    Measurements::Pressure diffPressure = Measurements::Pressure::fromKilopascals(0.0);
    int criterion = StepCells::Stabilisation;
    int stabilisationType = AdvancedSaturationModel::AbsoluteStabilisation;
    Measurements::Pressure stabilisationAbsolute = Measurements::Pressure::fromKilopascals(3.0);
    double stabilisationRelative = 0.1;
    // The step's time under criterion 1 and its time window under criterion 2.
    Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);

    // "Manual", "Duration" or "Stabilisation"; another word changes nothing.
    void setCriterion(const QString &word);
};
