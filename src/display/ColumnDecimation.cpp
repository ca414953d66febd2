/*
 * Builds the list of kept sample indexes one sample at a time. Finished runs go into m_kept, while
 * the open run stays in m_columns and is only copied out by appendOpenRun(), so it can still grow
 * at the next call. Indexes must arrive in ascending order, since m_kept is sorted only within
 * each run.
 */
#include "ColumnDecimation.h"

#include <algorithm>

namespace {
constexpr int GapNeighbours = 16;
}

bool ColumnDecimation::sameMap(const QwtScaleMap &map) const
{
    return map.s1() == m_s1 && map.s2() == m_s2 && map.p1() == m_p1 && map.p2() == m_p2
           && map.transformation() == m_transform;
}

void ColumnDecimation::reset(quint64 revision, quint64 otherRevision, const QwtScaleMap &map)
{
    m_kept.clear();
    m_columnCount = 0;
    m_rawAfterGap = 0;
    m_seen = 0;
    m_revision = revision;
    m_otherRevision = otherRevision;
    m_s1 = map.s1();
    m_s2 = map.s2();
    m_p1 = map.p1();
    m_p2 = map.p2();
    m_transform = map.transformation();
    m_valid = true;
    ++m_generation;
}

void ColumnDecimation::addSample(int index, double column, double y)
{
    for (int c = 0; c < m_columnCount; ++c) {
        // Exact comparison works because columns are whole numbers from floor().
        if (m_columns[c].column == column) {
            m_columns[c].add(index, y);
            return;
        }
    }
    // Columns 5, 6, 5 stay one run; a following 7 closes it.
    if (m_columnCount == 1 && std::abs(column - m_columns[0].column) == 1.0) {
        m_columns[1].start(column, index, y);
        m_columnCount = 2;
        return;
    }
    closeRun();
    m_columns[0].start(column, index, y);
    m_columnCount = 1;
}

void ColumnDecimation::closeRun()
{
    appendOpenRun(m_kept);
    m_columnCount = 0;
}

void ColumnDecimation::appendOpenRun(QVector<int> &indexes) const
{
    if (m_columnCount == 0)
        return;
    int run[8];
    int count = 0;
    for (int c = 0; c < m_columnCount; ++c) {
        const Column &column = m_columns[c];
        run[count++] = column.first;
        run[count++] = column.low;
        run[count++] = column.high;
        run[count++] = column.last;
    }
    // Low may come after high and two columns may interleave; a lone sample gives four equal
    // indexes, kept once.
    std::sort(run, run + count);
    for (int i = 0; i < count; ++i) {
        if (i == 0 || run[i] != run[i - 1])
            indexes.append(run[i]);
    }
}

void ColumnDecimation::keepAroundGap(int index)
{
    if (m_columnCount > 0) {
        QVector<int> run;
        appendOpenRun(run);
        int first = index;
        for (int c = 0; c < m_columnCount; ++c)
            first = std::min(first, m_columns[c].first);
        // Starts no earlier than the open run, so indexes already in m_kept are not added twice:
        // for index 100 and a run from 90, adds 90 to 99.
        for (int i = std::max(first, index - GapNeighbours); i < index; ++i)
            run.append(i);
        std::sort(run.begin(), run.end());
        run.erase(std::unique(run.begin(), run.end()), run.end());
        m_kept += run;
        m_columnCount = 0;
    }
    m_kept.append(index);
    // Each further such sample starts this count again.
    m_rawAfterGap = GapNeighbours;
}
