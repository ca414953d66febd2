#include "PanelCurves.h"

#include "ConsolidationProcessor.h"
#include "Logger.h"
#include "ResumeTime.h"
#include "ResumedSeries.h"
#include "Specimen.h"

#include <cmath>
#include <limits>

PanelCurves::PanelCurves(Logger *logger, QObject *parent)
    : QObject(parent)
    , m_logger(logger)
{
}

ExperimentData *PanelCurves::plotted(const QString &name)
{
    if (ResumedSeries *series = m_series.value(name))
        return series;
    Logger *logger = m_logger;
    ExperimentData *live = logger ? logger->curve(name) : nullptr;
    if (!live)
        return nullptr;
    auto *series = new ResumedSeries(
        live,
        [logger] {
            return ResumedSeries::Clock{logger->startTime(), logger->timeOffset().toMinutes()};
        },
        this);
    m_series.insert(name, series);
    return series;
}

QPair<ExperimentData *, ExperimentData *> PanelCurves::plottedPair(const QString &x, const QString &y)
{
    const QPair<QString, QString> pair(x, y);
    if (!m_pairs.contains(pair))
        m_pairs.append(pair);
    return {plotted(x), plotted(y)};
}

ExperimentData *PanelCurves::plottedSeries(const QString &name) const
{
    return m_series.value(name);
}

void PanelCurves::clear()
{
    for (ResumedSeries *series : qAsConst(m_series))
        series->clear();
}

namespace {

double divisor(PanelCurves::Scale scale, const Specimen *specimen)
{
    if (scale == PanelCurves::Scale::None)
        return 1.0;
    if (!specimen)
        return std::numeric_limits<double>::quiet_NaN();
    switch (scale) {
    case PanelCurves::Scale::Height:
        return specimen->height().toMillimeters();
    case PanelCurves::Scale::Diameter:
        return specimen->diameter().toMillimeters();
    case PanelCurves::Scale::Volume:
        return specimen->volume().toCubicMillimeters();
    case PanelCurves::Scale::None:
        break;
    }
    return 1.0;
}

} // namespace

// Every series of the table on the whole rows of one data file, the rows
// that give it no number (or lack the other value of an x-y pair) left out.
QMap<QString, PanelCurves::History> PanelCurves::readRows(const Feeds &feeds, const Specimen *specimen,
                                                         const QString &dataFile) const
{
    QMap<QString, History> histories;
    const QMap<QString, QVector<double>> columns = DataFileRows::read(dataFile);
    const QVector<double> minutes = columns.value(QStringLiteral("Time"));
    if (minutes.isEmpty())
        return histories;
    const QVector<double> steps = columns.value(QStringLiteral("Step"));
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Every series of the table on every row of the file, NaN where a row
    // gives it nothing.
    QMap<QString, QVector<double>> values;
    for (const Feed &feed : feeds) {
        const QVector<double> column = columns.value(QLatin1String(feed.column));
        const double by = divisor(feed.scale, specimen);
        QVector<double> series(minutes.size(), nan);
        for (int i = 0; i < minutes.size() && i < column.size(); ++i) {
            const bool stepEnds = i + 1 < steps.size() && i + 1 < minutes.size() && steps.at(i + 1) != steps.at(i);
            if (feed.rows == Rows::StepEnds && !stepEnds)
                continue;
            series[i] = by > 0.0 ? column.at(i) / by : nan;
        }
        values.insert(QLatin1String(feed.series), series);
    }
    for (const auto &pair : qAsConst(m_pairs)) {
        if (!values.contains(pair.first) || !values.contains(pair.second))
            continue;
        QVector<double> &x = values[pair.first];
        QVector<double> &y = values[pair.second];
        for (int i = 0; i < x.size(); ++i) {
            if (!std::isfinite(x.at(i)) || !std::isfinite(y.at(i)))
                x[i] = y[i] = nan;
        }
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        History history;
        for (int i = 0; i < it.value().size(); ++i) {
            if (std::isfinite(minutes.at(i)) && std::isfinite(it.value().at(i))) {
                history.minutes << minutes.at(i);
                history.values << it.value().at(i);
            }
        }
        histories.insert(it.key(), history);
    }
    return histories;
}

namespace {

// The data file's time column holds 0.001 min.
constexpr double RowTimeTolerance = 0.001;

// The rows of one file that follow an outage of the test: the row before
// stood at its beginning or before, the row itself at its end or after.
// The rows of another file of the test, whose time may run over the same
// minutes, go on through it.
void addOutageBreaks(const QVector<double> &minutes, int first, const TestOutages &outages, QVector<int> *pieceStarts)
{
    for (int i = first + 1; i < minutes.size(); ++i) {
        for (const TestOutage &outage : outages) {
            if (minutes.at(i - 1) <= outage.from && minutes.at(i) > outage.from
                && minutes.at(i) >= outage.to - RowTimeTolerance) {
                pieceStarts->append(i);
                break;
            }
        }
    }
}

} // namespace

void PanelCurves::showFirstRun(const Feeds &feeds, const Specimen *specimen, const QString &dataFile,
                               double resumedMinutes)
{
    const QMap<QString, History> current = readRows(feeds, specimen, dataFile);
    if (current.isEmpty())
        return;
    m_history = current;
    // The files of the test's earlier runs that failed, oldest first, each
    // a piece of the curves of its own, timed by its own rows.
    QVector<QMap<QString, History>> files;
    if (m_logger) {
        for (const QString &earlier : m_logger->earlierFiles()) {
            const QString path = ResumeTime::dataFilePath(earlier);
            if (path != dataFile)
                files << readRows(feeds, specimen, path);
        }
    }
    files << m_history;
    const TestOutages outages = m_logger ? m_logger->outages() : TestOutages();
    for (auto it = m_series.cbegin(); it != m_series.cend(); ++it) {
        if (!current.contains(it.key()))
            continue;
        History plotted;
        QVector<int> pieceStarts;
        for (const QMap<QString, History> &file : qAsConst(files)) {
            const History rows = file.value(it.key());
            const int first = plotted.minutes.size();
            if (first > 0 && !rows.minutes.isEmpty())
                pieceStarts << first;
            plotted.minutes << rows.minutes;
            plotted.values << rows.values;
            addOutageBreaks(plotted.minutes, first, outages, &pieceStarts);
        }
        it.value()->setHistory(plotted.minutes, plotted.values, resumedMinutes, pieceStarts);
    }
}

void PanelCurves::feedStepRows(ConsolidationProcessor *processor, const QString &series) const
{
    if (!processor)
        return;
    const History rows = m_history.value(series);
    processor->takeStepRows(rows.minutes, rows.values);
    if (m_logger)
        processor->takeOutages(m_logger->outages());
}

void PanelCurves::feedStepRows(ConsolidationProcessor *processor, const QString &series, const QString &load) const
{
    feedStepRows(processor, series);
    if (!processor)
        return;
    const History rows = m_history.value(load);
    processor->takeLoadRows(rows.minutes, rows.values, m_logger ? m_logger->curve(load) : nullptr);
}
