#pragma once

// Reduces a long curve to the samples that decide what it looks like on
// screen. A curve is drawn on whole pixels: consecutive samples that land in
// one pixel column draw a vertical stroke in that column, from their lowest
// to their highest y, joined to the strokes before and after by their first
// and last sample. Such a run therefore keeps only its first, lowest, highest
// and last samples (in their order). A run may cover two neighbouring columns,
// each with its own four samples, so that a curve whose x trembles across a
// column border (sensor noise on a slowly growing strain) stays one run: it
// draws within the same two columns either way.
//
// A sample whose x or y is not a finite number is kept as it is, with its near
// neighbours, and ends the run around it, so such a sample draws as in the full
// curve. Runs follow the order of the samples, so x may go back and forth (XY
// curves, times that jump back).
//
// The result is kept between draws: appended samples only extend it. It is
// rebuilt when the x map changes (a new scale or size), when a source series
// reports a rewrite (its revision changes) or when the source shrank.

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
    // How many of the samples the last call returned are final: later calls
    // return them again, in front, until the reduction is rebuilt. The rest
    // (the run still open) may change as samples arrive.
    int finalCount() const { return m_finalCount; }
    // Changes whenever the reduction is rebuilt from the first sample.
    quint64 generation() const { return m_generation; }

private:
    // The samples of a run in one pixel column.
    struct Column
    {
        double column = 0.0;
        int first = -1;
        int low = -1;
        int high = -1;
        int last = -1;
        double lowY = 0.0;
        double highY = 0.0;

        void start(double c, int index, double y)
        {
            column = c;
            first = low = high = last = index;
            lowY = highY = y;
        }
        void add(int index, double y)
        {
            if (y < lowY) {
                low = index;
                lowY = y;
            }
            if (y > highY) {
                high = index;
                highY = y;
            }
            last = index;
        }
    };

    bool sameMap(const QwtScaleMap &map) const;
    void reset(quint64 revision, quint64 otherRevision, const QwtScaleMap &map);
    // Adds a finite sample in pixel column `column` to the open run, or closes
    // the run and opens the next.
    void addSample(int index, double column, double y);
    void closeRun();
    void appendOpenRun(QVector<int> &indexes) const;
    // A sample that is not a finite number: kept, with the samples next to it
    // kept as they are, since how such a sample is drawn depends on them.
    void keepAroundGap(int index);

    QVector<int> m_kept;  // indexes kept from closed runs, ascending
    Column m_columns[2];
    int m_columnCount = 0;  // columns of the open run (0: no run open)
    int m_rawAfterGap = 0;  // samples still to keep as they are after such a sample
    int m_seen = 0;
    quint64 m_revision = 0;
    quint64 m_otherRevision = 0;
    bool m_valid = false;
    double m_s1 = 0, m_s2 = 0, m_p1 = 0, m_p2 = 0;
    const QwtTransform *m_transform = nullptr;
    int m_keptCount = 0;
    int m_finalCount = 0;
    quint64 m_generation = 0;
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
        // The column the curve rounds the point to (qRound).
        addSample(i, std::floor(px + 0.5), p.y());
    }
    m_seen = n;

    QVector<int> indexes = m_kept;
    m_finalCount = indexes.size();
    appendOpenRun(indexes);
    QPolygonF result;
    result.reserve(indexes.size());
    for (int i : qAsConst(indexes))
        result.append(sample(i));
    m_keptCount = result.size();
    return result;
}
