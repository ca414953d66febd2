// Test helper: opens a logger on a chained stage and writes data rows and
// experiment.json without end until it is killed.
//
// datafile_writer <data folder> <directory name> <file name> new|restored

#include "SettingsManager.h"
#include "Logger.h"
#include "TriaxialExperiments.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 3;
    SettingsManager::instance().setTestDataPath(args[1]);

    QJsonObject setup{{"masterTemplate", "YES"}, {"specimen", QJsonObject{{"name", "K-1"}}}};
    // The consolidation stage, without an instrument, names the data file's key.
    TriaxialConsolidationExperiment stage(nullptr);
    Logger logger(&setup, &stage);
    const QStringList series{"VerticalPressure", "ShearPressure", "CellPressure", "PorePressure",
                             "PorePressureAux",  "VerticalDeform", "ShearDeform", "CellVolume",
                             "PoreVolume",       "Epsilon3"};
    logger.addCurves(series);
    logger.setDirectoryName(args[2]);
    logger.setRestored(args[4] == "restored");
    if (!logger.open(args[3]))
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    QRandomGenerator *rng = QRandomGenerator::global();
    QJsonArray history;
    for (int row = 0;; ++row) {
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString &name : series)
            logger.addPoint(name, rng->generateDouble() * 2000.0 - 1000.0, now);
        logger.writeDataRow(row / 60.0, "Consolidation", row % 7);
        if (row % 5 == 0) {
            history.append(QJsonObject{{"row", row}, {"text", QString(200, QChar(u'ж'))}});
            setup.insert("history", history);
            logger.saveExperimentFile();
        }
        QThread::usleep(100);
    }
}

