/*
 * Backs one-row tables in which the operator enters a loading rate and a target deformation. The
 * base row model shows and parses the target, in millimetres or percent, while each subclass
 * supplies the rate cell and its limits. An edit enters through setData, which checks the role,
 * picks the column and passes the target on to setTargetCell. The two models treat a bad rate
 * differently: one puts a default in its place, the other refuses it.
 */
#include "KinematicLoadingModel.h"

#include <QDebug>
#include <QStringList>

using namespace Measurements;
using namespace StepCells;

KinematicRowModel::KinematicRowModel(double targetDeformRelative, const Length &tooLongTarget, QObject *parent)
    : OneRowTable(ColumnCount, parent)
    , m_targetDeformRelative(targetDeformRelative)
    , m_tooLongTarget(tooLongTarget)
{
}

QStringList KinematicRowModel::headerList() const
{
    return {tr("Скорость нагружения,\nv"), tr("Целевая деформация,\nε")};
}

QVariant KinematicRowModel::data(const QModelIndex &index, int role) const
{
    if (!isValueRole(role))
        return {};
    switch (index.column()) {
    case SpeedColumn:
        return speedCell();
    case TargetColumn:
        // The target is stored as a fraction and shown in percent, so 0.15 reads as 15;
        // m_deformUnit decides which of the two stored targets is shown.
        if (m_deformUnit == Millimeters)
            return weighted(m_deformUnit, m_targetDeform.toMillimeters());
        if (m_deformUnit == Percent)
            return weighted(m_deformUnit, m_targetDeformRelative * 100.0);
        return {};
    default:
        return {};
    }
}

bool KinematicRowModel::setTargetCell(const QVariant &value)
{
    WeightedValue target;
    if (!readWeighted(value, &target))
        return false;
    if (target.first == Millimeters) {
        const Length entered = Length::fromMillimeters(target.second);
        // A length of 51 mm or more is replaced, not refused: 60 mm becomes 15 mm in
        // KinematicLoadingModel and 5 mm in the pressurised one, while 50 mm stays as entered.
        m_targetDeform = entered >= Length::fromMillimeters(51.0) ? m_tooLongTarget : entered;
    } else if (target.first == Percent) {
        m_targetDeformRelative = target.second / 100.0;
    } else {
        return false;
    }
    // The unit changes only after a value was accepted, so a refused entry leaves both the target
    // and its unit as they were. The target in the other unit keeps its old value.
    m_deformUnit = target.first;
    return true;
}

KinematicLoadingModel::KinematicLoadingModel(QObject *parent)
    : KinematicRowModel(0.15, Length::fromMillimeters(15.0), parent)
{
}

QVariant KinematicLoadingModel::speedCell() const
{
    return m_loadingSpeed.toMillimetersPerMinute();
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
        // Zero takes the same path as a rate of 20 or more: the entry is accepted, but 0.2 is
        // stored. An entry of 12 is stored unchanged and capped later by loadingSpeed().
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
        return setTargetCell(value);
    default:
        return false;
    }
}

// The cap applies on reading and leaves the stored rate alone: after an entry of 12 the cell still
// shows 12 while callers get 5. It also covers rates from setLoadingSpeed, which checks nothing.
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
    : KinematicRowModel(0.1, Length::fromMillimeters(5.0), parent)
{
}

// The lower bound is included and the upper one is not: a rate equal to RateLimitKpa is out of
// range.
bool KinematicPressurisedLoadingModel::isRateInRange(const Pressure &rate)
{
    return rate >= Pressure::fromKilopascals(MinRateKpa) && rate < Pressure::fromKilopascals(RateLimitKpa);
}

QVariant KinematicPressurisedLoadingModel::speedCell() const
{
    return m_loadingSpeed.toKilopascals();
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
        // A rate out of range is refused: the row keeps the rate it has.
        if (!isRateInRange(rate))
            return false;
        m_loadingSpeed = rate;
        return true;
    }
    case TargetColumn:
        return setTargetCell(value);
    default:
        return false;
    }
}
