#pragma once

// The one-row criterion that ends a whole test at a deformation, absolute or
// relative: a caption and a value.

#include "StepCells.h"

#include <QAbstractTableModel>

class MaxDeformModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum DeformUnit { Millimeters = 0, Percent = 1 };
    enum Column { CaptionColumn = 0, ValueColumn, ColumnCount };

    explicit MaxDeformModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The caption takes any value and stays; the value is stored without a
    // limit and without announcing a change.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    Measurements::Length m_maxDeform = Measurements::Length::fromMillimeters(15.0);
    double m_maxDeformRelative = 0.15;
    int m_deformUnit = Percent;
    QString m_caption;
};
