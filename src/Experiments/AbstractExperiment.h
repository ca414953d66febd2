#pragma once

#include "ExperimentSequencer.h"

// The sequencer of the single-specimen tests that take their process
// variables from the hosting container: the compression tests, the direct
// shear tests of the first variant and the stages of the automatic triaxial
// test. A set-up object marked "masterTemplate" "YES" makes it a stage of a
// chained test: no sanity check, and the data file goes into the chain's
// directory, named from the instrument, the chain's start time and the specimen;
// the file of a stage is named from the instrument, its start, its stage and
// the specimen. A stage of a chained test resumed without the wizard's set-up
// object is given the chain's folder (setChainFolder) and goes on in it.
class AbstractExperiment : public ExperimentSequencer
{
    Q_OBJECT

public:
    explicit AbstractExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);
    ~AbstractExperiment() override;

    void setReadAllSensors(bool on) { m_readAllSensors = on; }
    bool readAllSensors() const { return m_readAllSensors; }
    QString directoryName() const;
    // The folder of the chained test this stage belongs to, relative to the
    // data folder (a resumed test's set-up object no longer says so).
    void setChainFolder(const QString &folder) { m_chainFolder = folder; }
    // The stage is to run again after a run whose data file is `fileName`
    // (relative to the data folder, as a restore record names it): a run
    // again writes a new file beside it, of its name with the next free
    // number ("_2", "_3", ...), so that the test's rows stay in its folder
    // under its name. A name with no folder of its own changes nothing. A
    // file that holds no row is written anew instead (Logger::setRunAgainOf).
    void setRunAgainAfter(const QString &fileName);

protected:
    bool openDataFile() override;
    // Beside the failed file in the folder of its chain, as setRunAgainAfter.
    void runAgainBeside(const QString &failedFile) override;
    // The stage's part of its data file name; empty for a test of its own.
    virtual QString stageTag() const { return QString(); }

private:
    bool isChained() const;
    bool openChainedDataFile();
    bool openRunAgainDataFile();

    QString m_directoryName;
    QString m_chainFolder;
    QString m_runAgainAfter;
    bool m_readAllSensors = false;
};
