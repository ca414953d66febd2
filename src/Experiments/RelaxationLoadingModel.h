#pragma once

// The loading program of the relaxation compression: each step loads the
// specimen to a target (a deformation or a relative value) and holds it.

#include "AbstractSteppedModel.h"

#include <QStringList>

class RelaxationLoadingModel : public AbstractSteppedModel
{
public:
    enum TargetType { DeformationTarget = 0, RelativeTarget = 1 };
    enum Column { TargetColumn = 0, CriterionColumn, StabilisationColumn, TimeColumn, ColumnCount };

    struct Step
    {
        // Used by the running operation; not shown in the table.
        Measurements::Pressure pressure = Measurements::Pressure::fromKilopascals(100.0);
        double pressureRelative = 25.0;
        Measurements::Length deformation = Measurements::Length::fromMillimeters(0.1);
        int targetType = DeformationTarget;
        Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);
        Measurements::TimeInterval stabilisationTime = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 1, 0);
        Measurements::Pressure stabilisationPressure = Measurements::Pressure::fromKilopascals(70.0);
        int criterion = StepCells::Manual;
    };

    // The time cell's text, "%1 ч %2 м %3 с" with the whole hours (not
    // wrapped at a day), so that reading it back gives the same duration.
    static QString timeText(const Measurements::TimeInterval &time);

    explicit RelaxationLoadingModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The time cell takes its own text or a TimeInterval; a value of another
    // kind changes nothing and gives false.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int insertStep(const QModelIndex &index) override;
    int removeStep(const QModelIndex &index) override;
    int moveStep(const QModelIndex &index, int delta) override;
    int duplicateStep(const QModelIndex &index) override;

    Step step(int row) const;
    int stepCount() const;
    void setStep(const QModelIndex &index, const Step &step);

private:
    QList<Step> m_steps;
};
