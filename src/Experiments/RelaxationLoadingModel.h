#pragma once

// The loading program of the relaxation compression: each step loads the
// specimen to a target (a deformation or a relative value) and holds it.

#include "SteppedTable.h"

#include <QStringList>

struct RelaxationLoadingStep;

class RelaxationLoadingModel : public SteppedTable<RelaxationLoadingStep>
{
public:
    enum TargetType { DeformationTarget = 0, RelativeTarget = 1 };
    enum Column { TargetColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    using Step = RelaxationLoadingStep;

    explicit RelaxationLoadingModel(QObject *parent = nullptr);

    QStringList headerList() const override;

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    // The time cell takes its own text or a TimeInterval; a value of another
    // kind changes nothing and gives false.
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
    Step newStep(const Step *current) const override;
};

struct RelaxationLoadingStep
{
    // Used by the running operation; not shown in the table.
    Measurements::Pressure pressure = Measurements::Pressure::fromKilopascals(100.0);
    double pressureRelative = 25.0;
    Measurements::Length deformation = Measurements::Length::fromMillimeters(0.1);
    int targetType = RelaxationLoadingModel::DeformationTarget;
    Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);
    Measurements::TimeInterval stabilisationTime = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 1, 0);
    Measurements::Pressure stabilisationPressure = Measurements::Pressure::fromKilopascals(70.0);
    int criterion = StepCells::Manual;
};
