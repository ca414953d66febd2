#include "ColumnDecimation.h"

bool ColumnDecimation::sameMap(const QwtScaleMap &map) const
{
    return map.s1() == m_s1 && map.s2() == m_s2 && map.p1() == m_p1 && map.p2() == m_p2
           && map.transformation() == m_transform;
}

void ColumnDecimation::reset(quint64 revision, quint64 otherRevision, const QwtScaleMap &map)
{
    m_otherRevision = otherRevision;
    m_kept.clear();
    m_runOpen = false;
    m_seen = 0;
    m_revision = revision;
    m_s1 = map.s1();
    m_s2 = map.s2();
    m_p1 = map.p1();
    m_p2 = map.p2();
    m_transform = map.transformation();
    m_valid = true;
}

void ColumnDecimation::closeRun()
{
    if (!m_runOpen)
        return;
    appendOpenRun(m_kept);
    m_runOpen = false;
}

void ColumnDecimation::appendOpenRun(QVector<int> &indexes) const
{
    if (!m_runOpen)
        return;
    const int middle[2] = {qMin(m_run.low, m_run.high), qMax(m_run.low, m_run.high)};
    indexes.append(m_run.first);
    for (int i : middle) {
        if (i != indexes.last())
            indexes.append(i);
    }
    if (m_run.last != indexes.last())
        indexes.append(m_run.last);
}
