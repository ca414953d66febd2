#pragma once

// Reduces a long curve to the samples that decide what it looks like on
// screen. Consecutive samples whose x falls into one pixel column of the
// x map are drawn as a polyline that stays inside that column; the first,
// the lowest, the highest and the last of them (in their order) cover the
// same pixels, so only those four are kept. A sample whose x or y is not a
// finite number is kept as it is and ends the run around it, so such a
// sample draws as in the full curve (with its near neighbours kept too). Runs follow the order of the
// samples, so x may go back and forth (XY curves, times that jump back).
//
// The result is kept between draws: appended samples only extend it. It is
// rebuilt when the x map changes (a new scale or size), when the source
// reports a rewrite (its revision changes) or when it shrank.

#include <QPolygonF>
#include <QVector>
#include <qwt_scale_map.h>

#include <cmath>

class ColumnDecimation
{
public:
    // `sample(i)` gives sample i of the source, 0 <= i < n. The revisions
    // (one per source series) change whenever samples already seen may have
    // changed.
    template <class Sample>
    QPolygonF samples(int n, quint64 revision, quint64 otherRevision, const QwtScaleMap &xMap, const Sample &sample);

    // How many samples the last call kept (for tests and measurements).
    int keptCount() const { return m_keptCount; }

private:
    struct Run
    {
        double column = 0.0;
        int first = -1;
        int low = -1;
        int high = -1;
        int last = -1;
        double lowY = 0.0;
        double highY = 0.0;
    };

    bool sameMap(const QwtScaleMap &map) const;
    void reset(quint64 revision, quint64 otherRevision, const QwtScaleMap &map);
    void closeRun();
    // A sample that is not a finite number: kept, with the samples next to it
    // kept as they are, since how such a sample is drawn depends on them.
    void keepAroundGap(int index);
    void appendOpenRun(QVector<int> &indexes) const;

    QVector<int> m_kept;  // indexes kept from closed runs, ascending
    Run m_run;
    bool m_runOpen = false;
    int m_rawAfterGap = 0;  // samples still to keep as they are after such a sample
    int m_seen = 0;
    quint64 m_revision = 0;
    quint64 m_otherRevision = 0;
    bool m_valid = false;
    double m_s1 = 0, m_s2 = 0, m_p1 = 0, m_p2 = 0;
    const QwtTransform *m_transform = nullptr;
    int m_keptCount = 0;
};

template <class Sample>
QPolygonF ColumnDecimation::samples(int n, quint64 revision, quint64 otherRevision, const QwtScaleMap &xMap,
                                    const Sample &sample)
{
    if (!m_valid || revision != m_revision || otherRevision != m_otherRevision || n < m_seen || !sameMap(xMap))
        reset(revision, otherRevision, xMap);
    for (int i = m_seen; i < n; ++i) {
        const QPointF p = sample(i);
        const double px = xMap.transform(p.x());
        if (!std::isfinite(px) || !std::isfinite(p.y())) {
            keepAroundGap(i);
            continue;
        }
        if (m_rawAfterGap > 0) {
            --m_rawAfterGap;
            closeRun();
            m_kept.append(i);
            continue;
        }
        const double column = std::floor(px);
        if (m_runOpen && column == m_run.column) {
            if (p.y() < m_run.lowY) {
                m_run.low = i;
                m_run.lowY = p.y();
            }
            if (p.y() > m_run.highY) {
                m_run.high = i;
                m_run.highY = p.y();
            }
            m_run.last = i;
            continue;
        }
        closeRun();
        m_run = Run{column, i, i, i, i, p.y(), p.y()};
        m_runOpen = true;
    }
    m_seen = n;

    QVector<int> indexes = m_kept;
    appendOpenRun(indexes);
    QPolygonF result;
    result.reserve(indexes.size());
    for (int i : indexes)
        result.append(sample(i));
    m_keptCount = result.size();
    return result;
}
