#pragma once

#include "ExperimentSequencer.h"

// The sequencer of the single-specimen tests that take their process
// variables from the hosting container: the compression tests, the direct
// shear tests of the first variant and the stages of the automatic triaxial
// test. A set-up object marked "masterTemplate" "YES" makes it a stage of a
// chained test: no sanity check, and the data file goes into the chain's
// directory, named from the instrument, the chain's start time and the specimen.
class AbstractExperiment : public ExperimentSequencer
{
    Q_OBJECT

public:
    explicit AbstractExperiment(ProcessVariables *processVariables, QObject *parent = nullptr);
    ~AbstractExperiment() override;

    void setReadAllSensors(bool on) { m_readAllSensors = on; }
    bool readAllSensors() const { return m_readAllSensors; }
    QString directoryName() const;

protected:
    bool openDataFile() override;

private:
    bool isChained() const;
    bool openChainedDataFile();

    QString m_directoryName;
    bool m_readAllSensors = false;
};
