#pragma once

// A one-row pressure criterion of a whole test, captioned by its owner.

#include "StepCells.h"

#include <QAbstractTableModel>

class MaxPressureModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CaptionColumn = 0, ValueColumn, ColumnCount };

    MaxPressureModel(const QString &caption, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The caption takes any value and stays; the value (kPa) is stored
    // without a limit and announced.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Writes the value as an edit of its cell would.
    void setValue(double kilopascals);

private:
    Measurements::Pressure m_value = Measurements::Pressure::fromKilopascals(150.0);
    QString m_caption;
};
