#include "SteppedLoadingModel.h"

using namespace Measurements;
using namespace StepCells;

Pressure SteppedLoadingModel::loadLimit()
{
    return Pressure::fromForceAndArea(Force::fromKilonewtons(220.0),
                                      Area::fromDiameter(Length::fromMillimeters(20.0)));
}

SteppedLoadingModel::SteppedLoadingModel(QObject *parent)
    : SteppedTable(ColumnCount, parent)
{
}

QVariant SteppedLoadingModel::cellData(const Step &s, int row, int column) const
{
    Q_UNUSED(row)
    switch (column) {
    case LoadColumn:
        return s.loadUnit == PressureLoad ? weighted(s.loadUnit, s.pressure.toKilopascals())
                                          : weighted(s.loadUnit, s.force.toNewtons());
    case CriterionColumn:
        return s.criterion;
    case StabilisationColumn:
        if (s.criterion != Stabilisation)
            return {};
        return stabilisationCell(s.stabilisationType, s.stabilisationAbsolute.toMillimeters(),
                                 s.stabilisationRelative);
    case TimeColumn:
        return timeCell(s.criterion, s.duration, s.stabilisationTime);
    default:
        return {};
    }
}

bool SteppedLoadingModel::setCellData(Step &s, int row, int column, const QVariant &value)
{
    Q_UNUSED(row)
    switch (column) {
    case LoadColumn: {
        WeightedValue load;
        if (!readWeighted(value, &load))
            return false;
        if (load.first == PressureLoad) {
            const Pressure pressure = Pressure::fromKilopascals(load.second);
            const bool inRange = pressure >= Pressure() && pressure <= loadLimit();
            s.pressure = inRange ? pressure : Step().pressure;
        } else {
            s.force = Force::fromNewtons(load.second);
        }
        s.loadUnit = load.first;
        break;
    }
    case CriterionColumn:
        if (!readInt(value, &s.criterion))
            return false;
        break;
    case StabilisationColumn:
        if (!readStabilisation(
                value, &s.stabilisationType,
                [&s](double millimeters) { s.stabilisationAbsolute = Length::fromMillimeters(millimeters); },
                [&s](double percent) { s.stabilisationRelative = percent / 100.0; }))
            return false;
        break;
    case TimeColumn:
        if (!readTimeCell(value, s.criterion, &s.duration, &s.stabilisationTime))
            return false;
        break;
    default:
        return false;
    }
    return true;
}

QStringList SteppedLoadingModel::commonTitles()
{
    return {tr("Критерий перехода\nк следующей ступени"), tr("Параметр стабилизации"), tr("Время")};
}

QStringList StaticCompressionModel::headerList() const
{
    return QStringList{tr("Вертикальное давление,\nσ1")} + commonTitles();
}

QStringList StaticShearModel::headerList() const
{
    return QStringList{tr("Касательное напряжение")} + commonTitles();
}

QStringList StaticDeviatorModel::headerList() const
{
    return QStringList{tr("Осевое напряжение,\nσ1 - σ3")} + commonTitles();
}
