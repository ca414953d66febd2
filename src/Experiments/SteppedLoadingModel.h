#pragma once

// The program of a stepped static loading: each step a load to reach and hold
// (a pressure or a force) and the criterion that ends it. The concrete tables
// differ only in the title of the load column.

#include "SteppedTable.h"

#include <QStringList>

struct SteppedLoadingStep;

class SteppedLoadingModel : public SteppedTable<SteppedLoadingStep>
{
    Q_OBJECT

public:
    enum LoadUnit { PressureLoad = 0, ForceLoad = 1 };
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column { LoadColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    using Step = SteppedLoadingStep;

    // The highest pressure a step may ask for: 220 kN on a circle of 20 mm.
    static Measurements::Pressure loadLimit();

    explicit SteppedLoadingModel(QObject *parent = nullptr);

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;

    // The titles of the criterion, stabilisation and time columns.
    static QStringList commonTitles();
};

struct SteppedLoadingStep
{
    Measurements::Pressure pressure = Measurements::Pressure::fromKilopascals(25.0);
    Measurements::Force force = Measurements::Force::fromNewtons(25.0);
    int criterion = StepCells::Manual;
    int stabilisationType = SteppedLoadingModel::AbsoluteStabilisation;
    int loadUnit = SteppedLoadingModel::PressureLoad;
    Measurements::Length stabilisationAbsolute = Measurements::Length::fromMillimeters(1.0);
    double stabilisationRelative = 0.15;
    Measurements::TimeLongInterval duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 1, 0);
    Measurements::TimeLongInterval stabilisationTime = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 1, 0);
};

// The vertical pressure of a static compression.
class StaticCompressionModel : public SteppedLoadingModel
{
public:
    explicit StaticCompressionModel(QObject *parent = nullptr) : SteppedLoadingModel(parent) {}
    QStringList headerList() const override;
};

// The shear stress of a static direct shear.
class StaticShearModel : public SteppedLoadingModel
{
public:
    explicit StaticShearModel(QObject *parent = nullptr) : SteppedLoadingModel(parent) {}
    QStringList headerList() const override;
};

// The axial (deviator) stress of a triaxial static loading.
class StaticDeviatorModel : public SteppedLoadingModel
{
public:
    explicit StaticDeviatorModel(QObject *parent = nullptr) : SteppedLoadingModel(parent) {}
    QStringList headerList() const override;
};
