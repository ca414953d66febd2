#pragma once

// The program of the deformation stabilisation stage: a step holds no load,
// only the way the stage passes on (by hand, after a time, or when the
// deformation or the pressure settles).

#include "AbstractSteppedModel.h"

#include <QStringList>

class DeformModel : public AbstractSteppedModel
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1, PressureStabilisation = 2 };
    enum Column { CriterionColumn = 0, StabilisationColumn, TimeColumn, ColumnCount };

    struct Step
    {
        int criterion = StepCells::Manual;
        int stabilisationType = AbsoluteStabilisation;
        Measurements::Length stabilisationAbsolute = Measurements::Length::fromMillimeters(1.0);
        double stabilisationRelative = 0.15;
        Measurements::Pressure stabilisationPressure = Measurements::Pressure::fromKilopascals(5.0);
        Measurements::TimeLongInterval duration = Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 1, 0);
        Measurements::TimeLongInterval stabilisationTime =
            Measurements::TimeLongInterval::fromHoursMinutesSeconds(0, 1, 0);
    };

    explicit DeformModel(QObject *parent = nullptr);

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

    QStringList headerList() const;

    Step step(int row) const;
    int stepCount() const;
    void setStep(const QModelIndex &index, const Step &step);
    bool isLastStep(int row) const;

private:
    QList<Step> m_steps;
};
