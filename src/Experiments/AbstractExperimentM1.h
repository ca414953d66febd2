#pragma once

#include "ExperimentSequencer.h"

#include <QJsonObject>

class Instrument;
class Specimen;

// The second single-specimen sequencer (the direct shear tests of the second
// variant): it builds and owns its process variables with an empty set-up
// object, so it never runs as a stage of a chained test, and it calls
// unsubscribeAll() when a test ends normally (not after a failed operation,
// nor at the operator's end of the failed test, nor after an emergency stop). Deleting it returns the instrument to state 0.
class AbstractExperimentM1 : public ExperimentSequencer
{
    Q_OBJECT

public:
    AbstractExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent = nullptr);
    ~AbstractExperimentM1() override;

protected:
    // Ends every poll subscription the test made.
    virtual void unsubscribeAll() = 0;
    void onFinishedNormally() override { unsubscribeAll(); }

private:
    QJsonObject m_experimentDescription;
};
