#include "ResumedSeries.h"
#include "TestClock.h"

#include <QFile>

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

ResumedSeries::ResumedSeries(ExperimentData *live, std::function<QDateTime()> startTime, QObject *parent)
    : ExperimentData(parent)
    , m_live(live)
    , m_startTime(std::move(startTime))
{
    if (!m_live)
        return;
    for (int i = 0; i < m_live->size(); ++i) {
        const Point point = m_live->pointAt(i);
        addPoint(point.value, point.time);
    }
    connect(m_live, &ExperimentData::pointInserted, this, [this] { onLivePoint(); });
}

void ResumedSeries::setHistory(const QVector<double> &minutes, const QVector<double> &values, double resumedMinutes)
{
    if (!isEmpty() || (m_live && !m_live->isEmpty()))
        return;
    m_history.clear();
    const int n = qMin(minutes.size(), values.size());
    for (int i = 0; i < n; ++i) {
        if (std::isfinite(minutes.at(i)) && std::isfinite(values.at(i)))
            m_history.append({minutes.at(i), values.at(i)});
    }
    m_resumedMinutes = resumedMinutes;
    m_placedAtStart = m_history.isEmpty();
    if (!m_history.isEmpty())
        placeHistory(TestClock::now());
}

void ResumedSeries::placeHistory(const QDateTime &resumedStart)
{
    clear();
    for (const Row &row : qAsConst(m_history))
        addPoint(row.value, resumedStart.addMSecs(qint64(std::llround((row.minutes - m_resumedMinutes) * 60000.0))));
    markBreak();
}

void ResumedSeries::onLivePoint()
{
    if (!m_placedAtStart) {
        const QDateTime start = m_startTime ? m_startTime() : QDateTime();
        placeHistory(start.isValid() ? start : m_live->lastPoint().time);
        m_placedAtStart = true;
    }
    const Point point = m_live->lastPoint();
    addPoint(point.value, point.time);
}
