#pragma once

// The consolidation steps of the triaxial test: every step but the last lasts
// its time; the last one ends by its own criterion.

#include "SteppedTable.h"

#include <QStringList>

struct ConsolidationStep;

class ConsolidationModel : public SteppedTable<ConsolidationStep>
{
    Q_OBJECT

public:
    // This table's own criterion codes.
    enum Criterion { Manual = 0, Stabilisation = 1, Time = 2 };
    enum Column { CellPressureColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    using Step = ConsolidationStep;

    // The cell pressure a step gets for an entry of v kPa (shared with the
    // compaction steps): 50 kPa for 0, 2795 kPa for 2800 kPa or more.
    static Measurements::Pressure limitedCellPressure(double kilopascals);
    // The highest cell pressure a step takes as entered: 2795 kPa.
    static Measurements::Pressure highestCellPressure();

    explicit ConsolidationModel(QObject *parent = nullptr);

    QStringList headerList() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    QVariant cellData(const Step &s, int row, int column) const override;
    bool setCellData(Step &s, int row, int column, const QVariant &value) override;
    std::optional<double> highestTaken(int column) const override;
};

struct ConsolidationStep
{
    Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(50.0);
    int criterion = ConsolidationModel::Time;
    double stabilisation = 0.05;
    Measurements::TimeLongInterval duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 5, 0);
    Measurements::TimeLongInterval finalDuration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(2, 30, 0);
};
