/*
 * Keeps the deformation limit in two forms, a length and a fraction, and shows or overwrites the
 * one that the current unit selects.
 */
#include "MaxDeformModel.h"

using namespace Measurements;
using namespace StepCells;

MaxDeformModel::MaxDeformModel(QObject *parent)
    : WholeTestLimitModel(tr("Критерий деформации завершения эксперимента"), parent)
{
}

QVariant MaxDeformModel::valueCell() const
{
    if (m_deformUnit == Millimeters)
        return weighted(m_deformUnit, m_maxDeform.toMillimeters());
    // The fraction is shown in percent: the initial 0.15 appears as 15, and an entered 15 is
    // stored as 0.15.
    if (m_deformUnit == Percent)
        return weighted(m_deformUnit, m_maxDeformRelative * 100.0);
    return {};
}

bool MaxDeformModel::setValueCell(const QVariant &value)
{
    WeightedValue deform;
    if (!readWeighted(value, &deform))
        return false;
    if (deform.first == Millimeters)
        m_maxDeform = Length::fromMillimeters(deform.second);
    else if (deform.first == Percent)
        m_maxDeformRelative = deform.second / 100.0;
    else
        return false; // an unknown unit leaves the criterion as it was
    m_deformUnit = deform.first;
    return true;
}
