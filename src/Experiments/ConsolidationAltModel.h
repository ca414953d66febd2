/*
 * Declares an editable table with one row per compaction step, together with the step record it
 * holds.
 */
#pragma once

// The compaction steps of the triaxial test: each step with its own criterion.

#include "SteppedTable.h"

#include <QStringList>

// Declared ahead because the model names the step as its template argument, while the step's
// defaults need the model's enum and so must follow the class.
struct ConsolidationAltStep;

class ConsolidationAltModel : public SteppedTable<ConsolidationAltStep>
{
    Q_OBJECT

public:
    // The step stores this choice as an int, and it decides which of its two thresholds applies.
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column { CellPressureColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    using Step = ConsolidationAltStep;

    explicit ConsolidationAltModel(QObject *parent = nullptr);

    QStringList headerList() const override;

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
    std::optional<double> highestTaken(int column) const override;
};

struct ConsolidationAltStep
{
    Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(50.0);
    int criterion = StepCells::Stabilisation;
    int stabilisationType = ConsolidationAltModel::RelativeStabilisation;
    Measurements::Volume stabilisationAbsolute = Measurements::Volume::fromCubicCentimeters(0.0);
    // A fraction, not a percentage: 0.0015 is 0.15 %.
    double stabilisationRelative = 0.0015;
    Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 1, 0);
    Measurements::TimeInterval stabilisationTime = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 1, 0);
};
