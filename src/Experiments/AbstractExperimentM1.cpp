/*
 * Gives the test process variables and a logger that work on one set-up object, the test's own,
 * and takes them down before that object goes.
 */
#include "AbstractExperimentM1.h"

#include "Instrument.h"
#include "Logger.h"
#include "ProcessVariables.h"

AbstractExperimentM1::AbstractExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent)
    : ExperimentSequencer("AbstractExperimentM1", parent)
{
    auto *processVariables = new ProcessVariables(instrument, specimen, &m_experimentDescription, this);
    setUp(processVariables, new Logger(&m_experimentDescription, this));
}

AbstractExperimentM1::~AbstractExperimentM1()
{
    // Done first, while the child objects still exist.
    if (Instrument *instrument = this->instrument())
        instrument->setState(Instrument::Ready);
    // The process variables and the logger hold the set-up object, a member.
    ExperimentChain::deleteChildren(this);
}
