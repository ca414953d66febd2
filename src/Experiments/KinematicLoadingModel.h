#pragma once

// The one-row parameter tables of the constant-rate loadings: the loading
// rate and the target deformation, absolute or relative.

#include "StepCells.h"

#include <QAbstractTableModel>

class KinematicLoadingModel : public QAbstractTableModel
{
public:
    enum DeformUnit { Millimeters = 0, Percent = 1 };
    enum Column { SpeedColumn = 0, TargetColumn, ColumnCount };

    explicit KinematicLoadingModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Stores without announcing a change.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int deformUnit() const { return m_deformUnit; }
    Measurements::Length targetDeform() const { return m_targetDeform; }
    double targetDeformRelative() const { return m_targetDeformRelative; }
    // Never faster than 5 mm/min, whatever is stored.
    Measurements::Speed loadingSpeed() const;
    void setLoadingSpeed(const Measurements::Speed &speed);

private:
    Measurements::Speed m_loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(0.2);
    Measurements::Length m_targetDeform = Measurements::Length::fromMillimeters(1.0);
    double m_targetDeformRelative = 0.15;
    int m_deformUnit = Percent;
};

// The same row with the rate given as a pressure per second.
class KinematicPressurisedLoadingModel : public QAbstractTableModel
{
public:
    enum DeformUnit { Millimeters = 0, Percent = 1 };
    enum Column { SpeedColumn = 0, TargetColumn, ColumnCount };

    explicit KinematicPressurisedLoadingModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Stores without announcing a change.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int deformUnit() const { return m_deformUnit; }
    Measurements::Length targetDeform() const { return m_targetDeform; }
    double targetDeformRelative() const { return m_targetDeformRelative; }
    // The rate, per second.
    Measurements::Pressure loadingSpeed() const { return m_loadingSpeed; }

private:
    Measurements::Pressure m_loadingSpeed = Measurements::Pressure::fromMegapascals(0.1);
    Measurements::Length m_targetDeform = Measurements::Length::fromMillimeters(1.0);
    double m_targetDeformRelative = 0.1;
    int m_deformUnit = Percent;
};
