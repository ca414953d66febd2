/*
 * Reads a data file back into columns and joins the first run's points to a live series in one
 * curve. setHistory() filters the rows and places them provisionally, as if the run resumed now;
 * the first live point rebuilds them against the run's clock, and each later one is appended. The
 * history has to be set before either series holds points, otherwise it is ignored.
 */
#include "ResumedSeries.h"
#include "TestClock.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace DataFileRows {

QMap<QString, QVector<double>> read(const QString &path)
{
    QMap<QString, QVector<double>> columns;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return columns;
    const QList<QByteArray> header = file.readLine().trimmed().split('\t');
    if (header.size() < 2)
        return columns;
    QVector<QVector<double>> cells(header.size());
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A row without its line feed was cut by a crash.
        if (!line.endsWith('\n'))
            break;
        // A row is taken whole or passed over, so the columns stay equally long and one index
        // means the same row in each.
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() != header.size())
            continue;
        for (int i = 0; i < fields.size(); ++i) {
            QByteArray text = fields.at(i);
            text.replace(',', '.');
            bool ok = false;
            const double value = text.toDouble(&ok);
            cells[i].append(ok ? value : std::numeric_limits<double>::quiet_NaN());
        }
    }
    for (int i = 0; i < header.size(); ++i)
        columns.insert(QString::fromUtf8(header.at(i)), cells.at(i));
    return columns;
}

} // namespace DataFileRows

ResumedSeries::ResumedSeries(ExperimentData *live, std::function<Clock()> clock, QObject *parent)
    : ExperimentData(parent)
    , m_live(live)
    , m_clock(std::move(clock))
{
    if (!m_live)
        return;
    for (int i = 0; i < m_live->size(); ++i) {
        if (m_live->breaks().contains(i))
            markBreak();
        const Point point = m_live->pointAt(i);
        addPoint(point.value, point.time);
    }
    if (m_clock) {
        const Clock now = m_clock();
        setClock(now.start, now.minutes);
    }
    // Connected after the copy above, so a point is not added twice. Without a live series nothing
    // is connected, which lets onLivePoint() use m_live unchecked.
    connect(m_live, &ExperimentData::pointInserted, this, [this] { onLivePoint(); });
}

void ResumedSeries::setHistory(const QVector<double> &minutes, const QVector<double> &values, double resumedMinutes,
                               const QVector<int> &pieceStarts)
{
    if (!isEmpty() || (m_live && !m_live->isEmpty()))
        return;
    m_history.clear();
    const int n = qMin(minutes.size(), values.size());
    bool breakNext = false;
    for (int i = 0; i < n; ++i) {
        // A break that falls on a row left out is carried to the next row kept: with a piece start
        // at 3 and NaN in row 3, row 4 begins the piece.
        breakNext = breakNext || pieceStarts.contains(i);
        if (std::isfinite(minutes.at(i)) && std::isfinite(values.at(i))) {
            m_history.append({minutes.at(i), values.at(i), breakNext && !m_history.isEmpty()});
            breakNext = false;
        }
    }
    m_resumedMinutes = resumedMinutes;
    m_placedAtStart = m_history.isEmpty();
    if (!m_history.isEmpty())
        placeHistory({TestClock::now(), resumedMinutes});
}

void ResumedSeries::placeHistory(const Clock &clock)
{
    clear();
    setClock(clock.start, clock.minutes);
    for (const Row &row : qAsConst(m_history)) {
        if (row.beginsPiece)
            markBreak();
        // With the clock at minute 120, a row of minute 118.5 lands 90000 ms before the start.
        addPoint(row.value, clock.start.addMSecs(qint64(std::llround((row.minutes - clock.minutes) * 60000.0))));
    }
    markBreak();
}

void ResumedSeries::onLivePoint()
{
    const Clock clock = m_clock ? m_clock() : Clock();
    if (!m_placedAtStart) {
        // placeHistory() clears the series, so this has to come before the live point is added.
        placeHistory(clock.start.isValid() ? clock : Clock{m_live->lastPoint().time, m_resumedMinutes});
        m_placedAtStart = true;
    }
    setClock(clock.start, clock.minutes);
    // A point the live series begins a piece with (a failed run's run again)
    // begins one here too.
    if (m_live->breaks().contains(m_live->size() - 1))
        markBreak();
    const Point point = m_live->lastPoint();
    addPoint(point.value, point.time);
}
