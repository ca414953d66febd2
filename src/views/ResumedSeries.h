#pragma once

// The curves of a resumed test show its first run too. The logger's series
// of a resumed test start empty, and the operations judge their criteria and
// rates on them, so they keep only what the resumed run measures; a panel
// plots a ResumedSeries instead, which holds the first run's points, read
// back from the test's data file, followed by every point of the logger's
// series.

#include "ExperimentData.h"

#include <QMap>
#include <QString>
#include <QVector>

#include <functional>

namespace DataFileRows {

// The columns of a data file under their header names ("Time", "Step",
// "VerticalPressure_kPa", ...), one number per whole row, NaN where a cell
// holds no number ("nan"). A last row cut short by a crash is left out; a
// file that does not open or has no header gives no columns.
QMap<QString, QVector<double>> read(const QString &path);

} // namespace DataFileRows

class ResumedSeries : public ExperimentData
{
public:
    // The test's clock: it read `minutes` at `start` (an invalid start
    // before the run's start).
    struct Clock
    {
        QDateTime start;
        double minutes = 0.0;
    };

    // Follows `live` (not owned, outlives this series). `clock` gives the
    // clock of the test's rows (the logger's start time and the test's time
    // then); the series is timed on it (ExperimentData::setClock), so that a
    // plot shows the time of the data file.
    ResumedSeries(ExperimentData *live, std::function<Clock()> clock, QObject *parent);

    // The first run's points: the test minutes of the data files' rows and
    // their values (rows with NaN are left out). The row of minute
    // `resumedMinutes`, where the resumed run's clock goes on, stands at the
    // resumed run's start, so the curve keeps the time of the data file. The
    // series breaks before each row that `pieceStarts` names (an index into
    // `minutes`: the first row after an outage, or of a run again's file)
    // and after the first run's points, the program having been away between
    // the runs. A series that already follows points of its own takes no
    // history.
    void setHistory(const QVector<double> &minutes, const QVector<double> &values, double resumedMinutes,
                    const QVector<int> &pieceStarts = {});
    int historySize() const { return m_history.size(); }

private:
    struct Row
    {
        double minutes;
        double value;
        bool beginsPiece; // the curve breaks before it
    };

    void onLivePoint();
    void placeHistory(const Clock &clock);

    ExperimentData *m_live;
    std::function<Clock()> m_clock;
    QVector<Row> m_history;
    double m_resumedMinutes = 0.0;
    // The history stands at the run's real start once the first live point
    // came; until then at the moment it was read.
    bool m_placedAtStart = true;
};
