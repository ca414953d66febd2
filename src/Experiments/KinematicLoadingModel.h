#pragma once

// The one-row parameter tables of the constant-rate loadings: the loading
// rate and the target deformation, absolute or relative.

#include "OneRowTable.h"

// The row both tables share: a rate cell of the table's own and the target
// deformation.
class KinematicRowModel : public OneRowTable
{
public:
    enum DeformUnit { Millimeters = 0, Percent = 1 };
    enum Column { SpeedColumn = 0, TargetColumn, ColumnCount };

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QStringList headerList() const override;

    int deformUnit() const { return m_deformUnit; }
    Measurements::Length targetDeform() const { return m_targetDeform; }
    double targetDeformRelative() const { return m_targetDeformRelative; }

protected:
    KinematicRowModel(double targetDeformRelative, const Measurements::Length &tooLongTarget, QObject *parent);

    virtual QVariant speedCell() const = 0;
    // Stores a target entry (u, v); a target of 51 mm or more becomes the
    // table's stand-in length. An unknown unit is refused and leaves the row
    // as it was.
    bool setTargetCell(const QVariant &value);

private:
    Measurements::Length m_targetDeform = Measurements::Length::fromMillimeters(1.0);
    double m_targetDeformRelative;
    int m_deformUnit = Percent;
    Measurements::Length m_tooLongTarget;
};

class KinematicLoadingModel : public KinematicRowModel
{
public:
    explicit KinematicLoadingModel(QObject *parent = nullptr);

    // Never faster than 5 mm/min, whatever is stored.
    Measurements::Speed loadingSpeed() const;
    void setLoadingSpeed(const Measurements::Speed &speed);

    // Stores without announcing a change.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

protected:
    QVariant speedCell() const override;

private:
    Measurements::Speed m_loadingSpeed = Measurements::Speed::fromMillimetersPerMinute(0.2);
};

// The same row with the rate given as a pressure per second.
class KinematicPressurisedLoadingModel : public KinematicRowModel
{
public:
    // The rates a row takes, per second: from MinRateKpa, below RateLimitKpa.
    static constexpr double MinRateKpa = 100.0;
    static constexpr double RateLimitKpa = 50001.0;

    explicit KinematicPressurisedLoadingModel(QObject *parent = nullptr);

    // The rate, per second.
    Measurements::Pressure loadingSpeed() const { return m_loadingSpeed; }
    static bool isRateInRange(const Measurements::Pressure &rate);

    // Stores without announcing a change; a rate out of range is refused
    // (false) and the row keeps its rate.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

protected:
    QVariant speedCell() const override;

private:
    Measurements::Pressure m_loadingSpeed = Measurements::Pressure::fromMegapascals(0.1);
};
