#include "ColumnDecimation.h"

#include <algorithm>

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
    m_rawAfterGap = 0;
    m_seen = 0;
    m_revision = revision;
    m_s1 = map.s1();
    m_s2 = map.s2();
    m_p1 = map.p1();
    m_p2 = map.p2();
    m_transform = map.transformation();
    m_valid = true;
}

namespace {
constexpr int GapNeighbours = 3;
}

void ColumnDecimation::keepAroundGap(int index)
{
    if (m_runOpen) {
        QVector<int> run;
        appendOpenRun(run);
        for (int i = qMax(m_run.first, index - GapNeighbours); i < index; ++i)
            run.append(i);
        std::sort(run.begin(), run.end());
        run.erase(std::unique(run.begin(), run.end()), run.end());
        m_kept += run;
        m_runOpen = false;
    }
    m_kept.append(index);
    m_rawAfterGap = GapNeighbours;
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
