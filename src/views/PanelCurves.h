#pragma once

// The curves of a panel. A panel plots the series this kit gives for the
// logger's series (ResumedSeries); after a resume they begin with the test's
// first run, read back from its data file. Each panel only says which column
// of the file feeds which series, in a small table of Feed rows.

#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class ConsolidationProcessor;
class ExperimentData;
class Logger;
class ResumedSeries;
class Specimen;

class PanelCurves : public QObject
{
    Q_OBJECT

public:
    // What a column is divided by to give the series: nothing, or a size of
    // the specimen as the resume finds it (millimetres, cubic millimetres).
    enum class Scale { None, Height, Diameter, Volume };
    // Which rows feed the series: every row, or the last row of every step
    // the file saw end (the summary points a step leaves as it ends).
    enum class Rows { All, StepEnds };
    struct Feed
    {
        const char *series;
        const char *column;
        Scale scale = Scale::None;
        Rows rows = Rows::All;
    };
    using Feeds = QVector<Feed>;

    // The minutes and values of a series' first run.
    struct History
    {
        QVector<double> minutes;
        QVector<double> values;
    };

    PanelCurves(Logger *logger, QObject *parent);

    // The series a plot draws for the logger's series of that name; null
    // for a series the logger does not keep.
    ExperimentData *plotted(const QString &name);
    // Both series of an x-y curve: a row of the first run that lacks either
    // value is left out of both, so the pairs stay in step.
    QPair<ExperimentData *, ExperimentData *> plottedPair(const QString &x, const QString &y);
    // The series given so far under that name, else null.
    ExperimentData *plottedSeries(const QString &name) const;
    // Every series given, emptied with the logger's (a new specimen).
    void clear();

    // A resumed test's curves begin with the whole rows of its data file
    // `dataFile`, after those of the files of its earlier runs that failed
    // and were run again (Logger::earlierFiles, oldest first), each file's
    // rows at the minutes of its own time column, broken between the files
    // and at every outage of the logger's test (Logger::outages); the
    // resumed run's clock goes on at `resumedMinutes`. The series of the
    // table that the panel plots take their rows; the others are only kept,
    // with the rows of `dataFile` alone, for feedStepRows().
    void showFirstRun(const Feeds &feeds, const Specimen *specimen, const QString &dataFile,
                      double resumedMinutes);
    // The processor of a resumed step takes the first run's rows of the
    // series it processes (ConsolidationProcessor::takeStepRows) and the
    // logger's outages among them (ConsolidationProcessor::takeOutages).
    void feedStepRows(ConsolidationProcessor *processor, const QString &series) const;
    // And the rows of the step's load, with the logger's live series of it
    // (ConsolidationProcessor::takeLoadRows), so that the resumed step's
    // approach is timed as the uninterrupted step's was.
    void feedStepRows(ConsolidationProcessor *processor, const QString &series, const QString &load) const;

private:
    QMap<QString, History> readRows(const Feeds &feeds, const Specimen *specimen, const QString &dataFile) const;

    Logger *m_logger;
    QMap<QString, ResumedSeries *> m_series;
    QVector<QPair<QString, QString>> m_pairs;
    QMap<QString, History> m_history;
};
