#pragma once

#include "ExperimentManager.h"

#include <QPointer>
#include <QWidget>

class AbstractDoubleExperiment;
class AbstractExperiment;
class AbstractExperimentM1;
class AbstractExperimentView;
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
// With the specimen entered, setupExperiment builds the process values, the
// experiment and its panel through the builder registered for the type code
// (ExperimentRegistry) and wires them. A code without a builder (chosen in the
// menu, read from a record, or damaged) is refused with a warning and the
// test-type menu shows again; a refused record leaves restore mode.
//
// When it is destroyed it first deletes the panel and then the experiment;
// after a set-up it stops every unit of its instrument, drops every poll
// subscription and sets the instrument ready again, so that the instrument is
// free for the next tab. Specimens and descriptions are freed only after the
// process values that use them. The instrument is not owned.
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
    // The panel of the test set up last; null before.
    AbstractExperimentView *view() const;
    // The experiment set up last (any of the three kinds); null before.
    QObject *experimentObject() const;

signals:
    void experimentFailed(QString instrumentName);
    void restoreMode();

public slots:
    // Resumes the unfinished experiment the record describes; the container
    // keeps a copy of the record (and of its second frame's record, which
    // stays the giver's) and takes over its specimens.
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
    void onExperimentFinished();
    void onExperimentSecondFinished();
    void onExperimentFailed();
    void setupExperiment();
    void showSourceMenu();
    void showExperimentMenu();
    // The panel's test is over and the operator asked for a new one: the
    // panel and its experiment go, and the same test type is set up again
    // from a new specimen.
    void setUpNewTest();
    void setRestoreMode();

private:
    friend class TestExperimentContainer;

    // Whether a test of the code can be set up here.
    static bool isAvailable(int experimentType);
    // Warns about a code that cannot be set up, leaves restore mode and
    // shows the test-type menu (unless the constructor's is still shown).
    void refuse(int experimentType);
    // Keeps an object of an earlier set-up until releaseEarlierSetups.
    void retire(Specimen *specimen);
    // Whether the instrument loads a second specimen of a double test on a
    // frame of its own (only the double load frame does).
    bool holdsSecondSpecimen() const;
    // Whether a record's state is one of a test cut while under way.
    static bool isUnderWay(int state);
    // Frees the panel, experiment, process values, specimens and descriptions
    // of earlier set-ups, in that order.
    void releaseEarlierSetups();

    bool m_inRestoreMode = false;
    bool m_doubleTest = false;
    int m_experimentType = 0;
    QPointer<Instrument> m_instrument;
    Specimen *m_specimen = nullptr;
    Specimen *m_secondSpecimen = nullptr;
    ProcessVariables *m_processVariables = nullptr;
    QPointer<AbstractExperiment> m_experiment;
    QPointer<AbstractExperimentM1> m_experimentM1;
    QPointer<AbstractDoubleExperiment> m_doubleExperiment;
    QPointer<AbstractExperimentView> m_view;
    ExperimentManager::Experiment m_resumedExperiment;
    // The second frame's record of m_resumedExperiment, which points to it.
    ExperimentManager::Experiment m_resumedSecond;
    bool m_autoStart = false;
    QHBoxLayout *m_layout;
    QJsonObject *m_experimentDescription = nullptr;
    // Left by earlier set-ups and menus; freed once their users are gone.
    QList<Specimen *> m_oldSpecimens;
    QList<QJsonObject *> m_oldDescriptions;
};
