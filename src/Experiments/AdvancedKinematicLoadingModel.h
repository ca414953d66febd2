#pragma once

// The program of the stepped kinematic deviator loading: each step loads at
// its own speed until a target pressure or a target relative deformation.

#include "SteppedTable.h"

struct AdvancedKinematicLoadingStep;

class AdvancedKinematicLoadingModel : public SteppedTable<AdvancedKinematicLoadingStep>
{
public:
    // End criterion of a step, this table's own codes.
    enum Criterion { TargetPressure = 0, TargetDeformation = 1 };
    enum Column { SpeedColumn = 0, CriterionColumn, TargetColumn, ColumnCount };

    using Step = AdvancedKinematicLoadingStep;

    explicit AdvancedKinematicLoadingModel(QObject *parent = nullptr);

    QStringList headerList() const override;

    // Appends, then announces the whole table changed; returns the new count.
    int addStep(const Step &step);
    void clear();
    // Writes the step cell by cell, so that the table's limits apply; false
    // for a row outside the table, which is left alone.
    bool editStep(int row, const Step &step);

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
    Step newStep(const Step *current) const override;
    QVector<int> changedRoles() const override;
};

struct AdvancedKinematicLoadingStep
{
    Measurements::Speed loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(0.03);
    Measurements::Pressure pressureCriterion = Measurements::Pressure::fromKilopascals(100.0);
    // In per cent, as entered (0.15 %, not 15 %).
    double deformationCriterion = 0.15;
    int criterion = AdvancedKinematicLoadingModel::TargetPressure;
};
