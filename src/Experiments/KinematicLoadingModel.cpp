#include "KinematicLoadingModel.h"

#include <QDebug>
#include <QStringList>

using namespace Measurements;
using namespace StepCells;

namespace {

QStringList kinematicTitles()
{
    return {QAbstractTableModel::tr("Скорость нагружения,\nv"), QAbstractTableModel::tr("Целевая деформация,\nε")};
}

QVariant targetCell(int unit, const Length &deform, double relative)
{
    if (unit == KinematicLoadingModel::Millimeters)
        return weighted(unit, deform.toMillimeters());
    if (unit == KinematicLoadingModel::Percent)
        return weighted(unit, relative * 100.0);
    return {};
}

// Stores a target entry (u, v); a target of 51 mm or more becomes tooLong.
// An unknown unit is refused and leaves the row as it was.
bool storeTarget(const QVariant &value, const Length &tooLong, int *unit, Length *deform, double *relative)
{
    WeightedValue target;
    if (!readWeighted(value, &target))
        return false;
    if (target.first == KinematicLoadingModel::Millimeters) {
        const Length entered = Length::fromMillimeters(target.second);
        *deform = entered >= Length::fromMillimeters(51.0) ? tooLong : entered;
    } else if (target.first == KinematicLoadingModel::Percent) {
        *relative = target.second / 100.0;
    } else {
        return false;
    }
    *unit = target.first;
    return true;
}

} // namespace

KinematicLoadingModel::KinematicLoadingModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    StepCells::registerMetaTypes();
}

int KinematicLoadingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

int KinematicLoadingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant KinematicLoadingModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role))
        return {};
    switch (index.column()) {
    case SpeedColumn:
        return m_loadingSpeed.toMillimetersPerMinute();
    case TargetColumn:
        return targetCell(m_deformUnit, m_targetDeform, m_targetDeformRelative);
    default:
        return {};
    }
}

bool KinematicLoadingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role))
        return false;
    switch (index.column()) {
    case SpeedColumn: {
        double mmPerMinute = 0.0;
        if (!readNumber(value, &mmPerMinute))
            return false;
        if (mmPerMinute >= 20.0 || mmPerMinute == 0.0) {
            qDebug().noquote() << Q_FUNC_INFO;
            qDebug().noquote() << QStringLiteral("value=%1, слишком высокая скорость, по умолчанию будет 0.2")
                                      .arg(mmPerMinute);
            mmPerMinute = 0.2;
        }
        m_loadingSpeed = Speed::fromMillimetersPerMinute(mmPerMinute);
        return true;
    }
    case TargetColumn:
        return storeTarget(value, Length::fromMillimeters(15.0), &m_deformUnit, &m_targetDeform,
                           &m_targetDeformRelative);
    default:
        return false;
    }
}

QVariant KinematicLoadingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(this, kinematicTitles(), section, orientation, role);
}

Qt::ItemFlags KinematicLoadingModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}

Speed KinematicLoadingModel::loadingSpeed() const
{
    const Speed fastest = Speed::fromMillimetersPerMinute(5.0);
    if (m_loadingSpeed > fastest) {
        qDebug().noquote() << Q_FUNC_INFO;
        qDebug().noquote() << QStringLiteral("m_loadingSpeed=%1, скорость будет занижена до 5.0")
                                  .arg(m_loadingSpeed.toMillimetersPerMinute());
        return fastest;
    }
    return m_loadingSpeed;
}

void KinematicLoadingModel::setLoadingSpeed(const Speed &speed)
{
    m_loadingSpeed = speed;
    emit dataChanged(QModelIndex(), QModelIndex());
}

KinematicPressurisedLoadingModel::KinematicPressurisedLoadingModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    StepCells::registerMetaTypes();
}

int KinematicPressurisedLoadingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

int KinematicPressurisedLoadingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant KinematicPressurisedLoadingModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role))
        return {};
    switch (index.column()) {
    case SpeedColumn:
        return m_loadingSpeed.toKilopascals();
    case TargetColumn:
        return targetCell(m_deformUnit, m_targetDeform, m_targetDeformRelative);
    default:
        return {};
    }
}

bool KinematicPressurisedLoadingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isValueRole(role))
        return false;
    switch (index.column()) {
    case SpeedColumn: {
        double kilopascals = 0.0;
        if (!readNumber(value, &kilopascals))
            return false;
        const Pressure rate = Pressure::fromKilopascals(kilopascals);
        const bool inRange = rate >= Pressure::fromKilopascals(100.0) && rate < Pressure::fromKilopascals(50001.0);
        m_loadingSpeed = inRange ? rate : Pressure::fromMegapascals(1.0);
        return true;
    }
    case TargetColumn:
        return storeTarget(value, Length::fromMillimeters(5.0), &m_deformUnit, &m_targetDeform,
                           &m_targetDeformRelative);
    default:
        return false;
    }
}

QVariant KinematicPressurisedLoadingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(this, kinematicTitles(), section, orientation, role);
}

Qt::ItemFlags KinematicPressurisedLoadingModel::flags(const QModelIndex &index) const
{
    Q_UNUSED(index)
    return editableFlags();
}
