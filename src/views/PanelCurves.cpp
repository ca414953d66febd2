#include "PanelCurves.h"

#include "ConsolidationProcessor.h"
#include "Logger.h"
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

void PanelCurves::showFirstRun(const Feeds &feeds, const Specimen *specimen, const QString &dataFile,
                               double resumedMinutes)
{
    const QMap<QString, QVector<double>> columns = DataFileRows::read(dataFile);
    const QVector<double> minutes = columns.value(QStringLiteral("Time"));
    if (minutes.isEmpty())
        return;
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
        m_history.insert(it.key(), history);
        if (ResumedSeries *series = m_series.value(it.key()))
            series->setHistory(history.minutes, history.values, resumedMinutes,
                               m_logger ? m_logger->outages() : TestOutages());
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
