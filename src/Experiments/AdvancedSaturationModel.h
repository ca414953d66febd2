#pragma once

// The steps of the back-pressure saturation: each a cell pressure and a
// differential pressure (cell pressure less back pressure).

#include "AbstractSteppedModel.h"

#include <QStringList>

class AdvancedSaturationModel : public AbstractSteppedModel
{
    Q_OBJECT

public:
    enum StabilisationType { AbsoluteStabilisation = 0, RelativeStabilisation = 1 };
    enum Column {
        CellPressureColumn = 0,
        DiffPressureColumn,
        CriterionColumn,
        StabilisationColumn,
        TimeColumn,
        ColumnCount
    };

    struct Step
    {
        Measurements::Pressure cellPressure = Measurements::Pressure::fromKilopascals(100.0);
        Measurements::Pressure diffPressure = Measurements::Pressure::fromKilopascals(0.0);
        int criterion = StepCells::Stabilisation;
        int stabilisationType = AbsoluteStabilisation;
        Measurements::Pressure stabilisationAbsolute = Measurements::Pressure::fromKilopascals(3.0);
        double stabilisationRelative = 0.1;
        // The step's time under criterion 1 and its time window under criterion 2.
        Measurements::TimeInterval duration = Measurements::TimeInterval::fromHoursMinutesSeconds(0, 15, 0);

        // "Manual", "Duration" or "Stabilisation"; another word changes nothing.
        void setCriterion(const QString &word);
    };

    AdvancedSaturationModel(const Measurements::Pressure &maxCellPressure,
                            const Measurements::Pressure &maxPorePressure, QObject *parent = nullptr);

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
    int addStep(const Step &step);
    void setStep(const QModelIndex &index, const Step &step);
    void setStep(int row, const Step &step);
    // Writes the step cell by cell, so that the table's limits apply; a row
    // outside the table is left alone.
    void editStep(int row, const Step &step);

    Measurements::Pressure maxCellPressure() const { return m_maxCellPressure; }
    Measurements::Pressure maxPorePressure() const { return m_maxPorePressure; }

private:
    QList<Step> m_steps;
    Measurements::Pressure m_maxCellPressure;
    Measurements::Pressure m_maxPorePressure;
};
