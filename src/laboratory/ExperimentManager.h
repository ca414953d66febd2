#pragma once

// The process-wide store of unfinished experiments. A scan lists the restore
// directory, keeps the newest restore file of every instrument, deletes the
// files that it supersedes and reads the rest into records that the main
// window offers to resume.

#include "Measurements.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <limits>
#include <vector>

class Specimen;

class ExperimentManager : public QObject
{
    Q_OBJECT

public:
    // One unfinished experiment: what a restore file says, and the value with
    // which a panel reports its running state and receives the state to
    // resume. Copies share the specimen and the second-frame record; a
    // record deletes neither.
    class Experiment
    {
    public:
        void setUnfinished(bool value) { unfinished = value; }

        bool unfinished = false;
        bool specimenComplete = true;
        QString fileName;
        QString instrumentName;
        QString templateName;
        QString protocolName;
        QString typeText;
        QString stageText;
        QDateTime startTime;
        int type = -1;
        int state = -1;
        int stage = -1;
        int operationIndex = -1;
        int initialStep = -1;
        int step = -1;
        double stepBeginTime = -1.0;
        int criterion = -1;
        int stabilisationType = -1;
        double stabilisationParameter = -1.0;
        double durationTime = -1.0;
        bool phaseInProgress = false;
        double timeReal = -1.0;
        Measurements::Pressure verticalPressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure shearPressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure cellPressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure porePressure{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Pressure porePressureAux{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Length verticalDeform{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Length shearDeform{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Volume cellVolume{std::numeric_limits<double>::quiet_NaN()};
        Measurements::Volume poreVolume{std::numeric_limits<double>::quiet_NaN()};
        Specimen *specimen = nullptr;
        Experiment *secondExperiment = nullptr;
        int restoreReason = 0;
    };

    static ExperimentManager *instance();

    int experimentCount();
    void setUnfinished(bool value, const QString &instrName);
    bool remove_experiment(const QString &instrName);

public slots:
    void scan();
    Experiment checkForUnfinished(const QString &instrName);
    void clearExperimentFiles();

signals:
    void experimentFound(QString instrName);
    void scanFinished();

private:
    explicit ExperimentManager(QObject *parent = nullptr);
    ~ExperimentManager() override;

    void readExperimentFile(const QString &fileName);
    void readDoubleExperimentFile(const QString &fileName);
    void removeExperimentFiles(const QString &fileName, const QStringList &keep = {});
    void clearRecords();
    void deleteRecord(Experiment *record);

    std::vector<Experiment *> m_experiments;
    QMutex m_mutex;
    // Records whose copies checkForUnfinished has handed out: their specimens
    // and second frames may be in use and outlive them.
    QSet<const Experiment *> m_handedOut;
    // Instruments of the files opened during the current scan; announced once
    // the mutex is released, so that a slot may call the store.
    QStringList m_foundDuringScan;
    // Why a record read during the current scan is not resumable, for the
    // scan's listing of the records.
    QHash<const Experiment *, QString> m_refusedDuringScan;
};

Q_DECLARE_METATYPE(ExperimentManager::Experiment)
