/*
 * Works out where a resumed test stands in time from what its files still hold. The row readers
 * take minutes from the data file and answer NaN when they find nothing usable; resumedTime() and
 * outage() both test lastDataRowTime() for that NaN, so they agree on whether the data file is the
 * source. The rest is small arithmetic, clamped at zero where a span could come out negative, and
 * only StepBegin keeps anything between calls.
 */
#include "ResumeTime.h"

#include "RestoreFileNames.h"
#include "SettingsManager.h"

#include <QFileInfo>

#include <QFile>
#include <QObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ResumeTime {

double lastDataRowTime(const QString &path)
{
    QFile file(path);
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (!file.open(QIODevice::ReadOnly))
        return none;
    // Rows are short: the tail holds the last whole one.
    const qint64 tail = 64 * 1024;
    file.seek(qMax<qint64>(0, file.size() - tail));
    QByteArray bytes = file.readAll();
    const int end = bytes.lastIndexOf('\n');
    if (end < 0)
        return none;
    // Cutting at the last line feed drops an unfinished row, so what follows the line feed before
    // it is a whole row. A file with its header alone yields a word here, which fails as a number
    // and gives NaN.
    bytes.truncate(end);
    const QByteArray row = bytes.mid(bytes.lastIndexOf('\n') + 1);
    bool ok = false;
    const double time =
        QString::fromUtf8(row.left(row.indexOf('\t'))).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? time : none;
}

double firstStepRowTime(const QString &path, int step)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    file.readLine(); // the header
    const QByteArray wanted = QByteArray::number(step);
    while (!file.atEnd()) {
        const QByteArray row = file.readLine();
        if (!row.endsWith('\n'))
            break; // cut by a crash
        // The step cell is trimmed before the comparison because it carries the line feed when it
        // is the last of the row.
        const QList<QByteArray> cells = row.split('\t');
        if (cells.size() < 3 || cells.at(2).trimmed() != wanted)
            continue;
        bool ok = false;
        const double time = QString::fromUtf8(cells.at(0)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok)
            return time;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

QString dataFilePath(const QString &protocolName)
{
    return SettingsManager::instance().testDataPath() + QLatin1Char('/') + protocolName + QStringLiteral(".csv");
}

double resumedTime(double timeReal, const QString &dataFile)
{
    const double lastRow = lastDataRowTime(dataFile);
    return std::isfinite(lastRow) ? lastRow : timeReal;
}

double outage(const QString &dataFile, const QString &restoreFile, const QDateTime &now)
{
    const QFileInfo known(std::isfinite(lastDataRowTime(dataFile)) ? dataFile : restoreFile);
    // Only a file tells when it was last written: a record without a file
    // name would name the folder.
    if (!known.isFile())
        return 0.0;
    // Whole seconds, as the rows count them.
    return std::max<qint64>(0, known.lastModified().msecsTo(now) / 1000) / 60.0;
}

QString lengthText(double minutes)
{
    // Rounding to seconds comes before the split, so no part can show 60: 0.995 min is 59.7 s,
    // rounds to 60 and reads as 1 min 0 s.
    const qint64 seconds = qRound64(std::max(0.0, minutes) * 60.0);
    const qint64 hours = seconds / 3600;
    const qint64 wholeMinutes = seconds / 60 % 60;
    if (hours > 0)
        return QObject::tr("%1 ч %2 мин %3 с").arg(hours).arg(wholeMinutes).arg(seconds % 60);
    if (wholeMinutes > 0)
        return QObject::tr("%1 мин %2 с").arg(wholeMinutes).arg(seconds % 60);
    return QObject::tr("%1 с").arg(seconds);
}

double stepTimeSpent(double now, double stepBeginTime)
{
    if (stepBeginTime < 0.0)
        return 0.0;
    return std::max(0.0, now - stepBeginTime);
}

double minutesByFile(const QString &restorePath)
{
    const QFileInfo info(restorePath);
    const QDateTime start = RestoreFileNames::startTime(info.fileName());
    if (!start.isValid() || !info.exists())
        return std::numeric_limits<double>::quiet_NaN();
    return std::max<qint64>(0, start.msecsTo(info.lastModified())) / 60000.0;
}

double remaining(double durationMinutes, double spentMinutes)
{
    return std::max(0.0, durationMinutes - spentMinutes);
}

Measurements::TimeLongInterval remainingDuration(const Measurements::TimeLongInterval &duration,
                                                 double spentMinutes)
{
    return Measurements::TimeLongInterval(std::max(0.0, duration.toSeconds() - spentMinutes * 60.0));
}

Measurements::TimeInterval remainingInterval(const Measurements::TimeInterval &duration, double spentMinutes)
{
    return Measurements::TimeInterval::fromHoursMinutesSeconds(0, remaining(duration.toMinutes(), spentMinutes), 0);
}

void StepBegin::keep(int step, double beginMinutes)
{
    // A negative begin means none was recorded; step -1 then keeps take() from matching.
    m_step = beginMinutes >= 0.0 ? step : -1;
    m_begin = beginMinutes;
}

// The first announcement spends the kept begin, whichever step it names. After keep(3, 120),
// take(3, 150) gives 120 and a later take(3, 200) gives 200. A kept begin later than now is not
// used, since the time spent would come out negative.
double StepBegin::take(int step, double nowMinutes)
{
    const bool resumed = m_step >= 0 && step == m_step && m_begin <= nowMinutes;
    const double begin = resumed ? m_begin : nowMinutes;
    m_step = -1;
    return begin;
}

bool stepInTable(int step, int stepCount)
{
    return step >= 0 && step < stepCount;
}

} // namespace ResumeTime
