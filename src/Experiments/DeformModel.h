#pragma once

// The program of the deformation stabilisation stage: a step holds no load,
// only the way the stage passes on (by hand, after a time, or when the
// deformation or the pressure settles).

#include "SteppedTable.h"

#include <QStringList>

struct DeformStep;

class DeformModel : public SteppedTable<DeformStep>
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1, PressureStabilisation = 2 };
    enum Column { CriterionColumn = 0, StabilisationColumn, TimeColumn, ColumnCount };

    using Step = DeformStep;

    explicit DeformModel(QObject *parent = nullptr);

    QStringList headerList() const override;

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
};

struct DeformStep
{
    int criterion = StepCells::Manual;
    int stabilisationType = DeformModel::AbsoluteStabilisation;
    Measurements::Length stabilisationAbsolute = Measurements::Length::fromMillimeters(1.0);
    double stabilisationRelative = 0.15;
    Measurements::Pressure stabilisationPressure = Measurements::Pressure::fromKilopascals(5.0);
    Measurements::TimeLongInterval duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 1, 0);
    Measurements::TimeLongInterval stabilisationTime = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 1, 0);
};
