#pragma once

// The program of the stepped kinematic deviator loading: each step loads at
// its own speed until a target pressure or a target relative deformation.

#include "AbstractSteppedModel.h"

class AdvancedKinematicLoadingModel : public AbstractSteppedModel
{
public:
    // End criterion of a step, this table's own codes.
    enum Criterion { TargetPressure = 0, TargetDeformation = 1 };
    enum Column { SpeedColumn = 0, CriterionColumn, TargetColumn, ColumnCount };

    struct Step
    {
        Measurements::Speed loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(0.03);
        Measurements::Pressure pressureCriterion = Measurements::Pressure::fromKilopascals(100.0);
        // In per cent, as entered (0.15 %, not 15 %).
        double deformationCriterion = 0.15;
        int criterion = TargetPressure;
    };

    explicit AdvancedKinematicLoadingModel(QObject *parent = nullptr);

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

    Step step(int row) const;
    int stepCount() const;
    // Appends, then announces the whole table changed; returns the new count.
    int addStep(const Step &step);
    void setStep(const QModelIndex &index, const Step &step);
    void setStep(int row, const Step &step);
    void clear();
    // Writes the step cell by cell, so that the table's limits apply; false
    // for a row outside the table, which is left alone.
    bool editStep(int row, const Step &step);

private:
    QList<Step> m_steps;
};
