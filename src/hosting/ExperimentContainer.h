#pragma once

#include "ExperimentManager.h"

#include <QPointer>
#include <QWidget>

class Instrument;
class ProcessVariables;
class QHBoxLayout;
class QJsonObject;
class Specimen;

// The page of one instrument's tab in the main window: it leads the operator
// from the choice of the test type (ExperimentMenu) to the test itself, one
// page at a time in its layout, and resumes an unfinished experiment from its
// record.
//
// When it is destroyed after an experiment was set up, it stops every unit of
// its instrument, drops every poll subscription and sets the instrument ready
// again, so that the instrument is free for the next tab. The instrument is
// not owned.
class ExperimentContainer : public QWidget
{
    Q_OBJECT

public:
    ExperimentContainer(Instrument *instrument, QWidget *parent);
    ~ExperimentContainer() override;

    // Whether a resumed experiment starts by itself.
    void setAutoStart(bool autoStart);

    Instrument *instrument() const;
    int experimentType() const { return m_experimentType; }
    bool isInRestoreMode() const { return m_inRestoreMode; }
    // The container's copy of the record it resumes (a default record when none).
    const ExperimentManager::Experiment &resumedExperiment() const { return m_resumedExperiment; }

signals:
    void experimentFailed(QString instrumentName);
    void restoreMode();

public slots:
    // Resumes the unfinished experiment the record describes; the container
    // keeps a copy of the record and takes over its specimens.
    void autoResumeRequested(ExperimentManager::Experiment *experiment);
    // The bus client of the instrument's port has been reconnected.
    void onClientReconnected();

private slots:
    // 1: the specimen is entered by hand in a SimpleSpecimenEditor (the first
    // one, or the second of a double test once the first is known). 0, the
    // specimen database, has no source yet; other values do nothing.
    void onSourceSelected(int source);
    // The container takes the specimen over.
    void onSpecimenSelected(Specimen *specimen);
    void onSpecimenSecondSelected(Specimen *specimen);
    void onExperimentSelected(int experimentType);
    void showExperimentMenu();
    void setRestoreMode();

private:
    friend class TestExperimentContainer;

    bool m_inRestoreMode = false;
    bool m_doubleTest = false;
    int m_experimentType = 0;
    QPointer<Instrument> m_instrument;
    Specimen *m_specimen = nullptr;
    Specimen *m_secondSpecimen = nullptr;
    ProcessVariables *m_processVariables = nullptr;
    ExperimentManager::Experiment m_resumedExperiment;
    bool m_autoStart = false;
    QHBoxLayout *m_layout;
    QJsonObject *m_experimentDescription = nullptr;
};
