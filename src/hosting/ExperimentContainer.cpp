/*
 * Leads one instrument's tab through pages tied together by signals: the test-type choice, the
 * specimen form, then the built panel. The answers gather in the type code, the double-test flag,
 * the specimens and the JSON description until setupExperiment hands them to a builder. A resumed
 * record enters this chain partway, at the form or straight at the set-up, with the restore flag
 * already raised. Objects that a panel on its way out may still read are set aside in two lists
 * and freed by the next set-up or by the destructor.
 */
#include "ExperimentContainer.h"

#include "AbstractDoubleExperiment.h"
#include "AbstractExperiment.h"
#include "AbstractExperimentM1.h"
#include "AbstractExperimentView.h"
#include "DatabaseManager.h"
#include "ExperimentChain.h"
#include "ExperimentMenu.h"
#include "ExperimentRegistry.h"
#include "ExperimentType.h"
#include "GlobalHelper.h"
#include "Instrument.h"
#include "InstrumentModel.h"
#include "ProcessVariables.h"
#include "SetupKeys.h"
#include "SimpleSpecimenEditor.h"
#include "SourceMenu.h"
#include "Specimen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <algorithm>
#include <cstdio>

ExperimentContainer::ExperimentContainer(Instrument *instrument, QWidget *parent)
    : QWidget(parent)
    , m_instrument(instrument)
    , m_layout(new QHBoxLayout(this))
{
    // Also creates m_experimentDescription, which the later steps dereference without a check.
    showExperimentMenu();
    connect(this, &ExperimentContainer::restoreMode, this, &ExperimentContainer::setRestoreMode);
}

ExperimentContainer::~ExperimentContainer()
{
    qDebug() << Q_FUNC_INFO;
    std::fflush(stderr);

    // The panel reads the experiment, and both read the specimens and the
    // description: they go first.
    delete m_view;
    // At most the pointers matching the built experiment are set; the others are null, and
    // deleting null does nothing.
    delete m_experiment;
    delete m_experimentM1;
    delete m_doubleExperiment;

    // The current specimens join the retired ones; either may still be null, which qDeleteAll
    // tolerates.
    QList<Specimen *> specimens = m_oldSpecimens;
    specimens << m_specimen << m_secondSpecimen;
    QList<QJsonObject *> descriptions = m_oldDescriptions;
    if (m_experimentDescription) {
        qDebug().noquote() << Q_FUNC_INFO << QJsonDocument(*m_experimentDescription).toJson(QJsonDocument::Indented);
        descriptions << m_experimentDescription;
    }
    // Captures the lists by value: the lambda may run from the event loop, when the container and
    // its members no longer exist.
    const auto release = [specimens, descriptions] {
        qDeleteAll(specimens);
        qDeleteAll(descriptions);
    };

    // No set-up has made process values, so nothing is left that reads the specimens and
    // descriptions, and they can go at once.
    if (!m_processVariables) {
        release();
        return;
    }
    if (Instrument *instrument = m_processVariables->instrument()) {
        instrument->stopAll();
        instrument->unsubscribeAll();
        instrument->setState(Instrument::Ready);
    }
    // The process values still receive the units' signals until the event
    // loop deletes them; what they read goes with them.
    connect(m_processVariables, &QObject::destroyed, release);
    // The process values have no parent, so they outlive the container until the event loop
    // reaches them; their destroyed signal then runs release.
    m_processVariables->deleteLater();
}

Instrument *ExperimentContainer::instrument() const
{
    return m_instrument;
}

AbstractExperimentView *ExperimentContainer::view() const
{
    return m_view;
}

// Turns null again when the experiment is deleted, because the three fields are QPointers.
QObject *ExperimentContainer::experimentObject() const
{
    if (m_experiment)
        return m_experiment;
    if (m_experimentM1)
        return m_experimentM1;
    return m_doubleExperiment;
}

// Read only by setupExperiment in restore mode, so it must be set before the resumed panel is
// built; a panel already shown does not hear of a change.
void ExperimentContainer::setAutoStart(bool autoStart)
{
    m_autoStart = autoStart;
}

void ExperimentContainer::autoResumeRequested(ExperimentManager::Experiment *experiment)
{
    if (!experiment)
        return;
    // Called directly because the restoreMode signal goes out only at the end, while
    // setupExperiment and the editor read the flag before that.
    setRestoreMode();
    m_resumedExperiment = *experiment;
    // The container takes the record's specimens over.
    retire(m_specimen);
    // Both current specimens are retired before the record's pointers overwrite the fields;
    // otherwise nothing would remember to free them.
    retire(m_secondSpecimen);
    m_specimen = experiment->specimen;
    m_secondSpecimen = nullptr;
    if (experiment->secondExperiment) {
        m_doubleTest = true;
        m_resumedSecond = *experiment->secondExperiment;
        // The copied record still points at the giver's second record; it is turned to the
        // container's own copy so that it stays valid when the giver's goes.
        m_resumedExperiment.secondExperiment = &m_resumedSecond;
        m_secondSpecimen = m_resumedSecond.specimen;
    }
    m_experimentType = experiment->type;
    qInfo() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString()) << "experiment type"
            << m_experimentType << "auto start" << m_autoStart;
    if (!isAvailable(m_experimentType)) {
        // The restore file stays for a program that can resume it.
        refuse(m_experimentType);
        // Leaves before restoreMode is emitted, since that signal would delete the menu the
        // operator now needs.
        return;
    }
    // A restore file without the specimen's data: the operator enters it
    // again (for a double test the first, or only the second, specimen).
    if (!m_doubleTest) {
        if (experiment->specimenComplete)
            setupExperiment();
        else
            onSourceSelected(1);
    } else if (!experiment->specimenComplete) {
        // With the flag down, onSourceSelected opens the form for the first specimen.
        // onSpecimenSelected raises the flag again for a double compression type and sees to the
        // second specimen.
        m_doubleTest = false;
        onSourceSelected(1);
    } else if (!m_resumedSecond.specimenComplete
               && (holdsSecondSpecimen() || isUnderWay(m_resumedSecond.state))) {
        // Asked for only where a second frame runs or was cut while it ran:
        // the absent frame of a single-frame instrument (idle or finished
        // from the start) has no specimen to give.
        onSourceSelected(1);
    } else {
        setupExperiment();
    }
    // The menus delete themselves on this signal; the form or panel added above is not connected
    // to it and stays.
    emit restoreMode();
}

void ExperimentContainer::onClientReconnected()
{
}

void ExperimentContainer::onExperimentFinished()
{
}

void ExperimentContainer::onExperimentSecondFinished()
{
}

// Only logs and passes the instrument's name on; the panel and experiment are left standing.
// Without an instrument the name is empty.
void ExperimentContainer::onExperimentFailed()
{
    const QString name = m_instrument ? m_instrument->name() : QString();
    qCritical().noquote() << name << "[ExperimentContainer] instrumentfailed";
    emit experimentFailed(name);
}

void ExperimentContainer::onExperimentSelected(int experimentType)
{
    m_experimentType = experimentType;
    qInfo() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString()) << "experiment type"
            << experimentType;
    if (!isAvailable(experimentType)) {
        refuse(experimentType);
        return;
    }
    // Goes straight to the form for manual entry, without showing a SourceMenu.
    onSourceSelected(1);
}

// Two things must hold: the code is in the type table, and a builder is registered for its type.
bool ExperimentContainer::isAvailable(int experimentType)
{
    const ExperimentTypeInfo *info = experimentTypeInfo(experimentType);
    return info && ExperimentRegistry::contains(info->type);
}

void ExperimentContainer::refuse(int experimentType)
{
    qWarning().noquote() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString())
                         << "no test of type" << experimentType << "can be set up";
    GlobalHelper::showWarning(this, tr("Испытание этого типа недоступно (код %1)").arg(experimentType));
    // The menu starts a clean set-up.
    m_inRestoreMode = false;
    m_doubleTest = false;
    // Clearing the record also drops its pointer to m_resumedSecond.
    m_resumedExperiment = ExperimentManager::Experiment();
    m_experimentType = 0;
    const QList<ExperimentMenu *> menus = findChildren<ExperimentMenu *>();
    const bool menuShown = std::any_of(menus.begin(), menus.end(), [](ExperimentMenu *menu) {
        // An answered menu is still a child until its deferred deletion, so the property tells it
        // apart. A refused menu choice finds only a menu marked true, and a new one is shown; a
        // record refused over the untouched first menu finds no property, which reads as false,
        // and that menu is kept.
        return !menu->property("answered").toBool();
    });
    if (!menuShown)
        showExperimentMenu();
}

void ExperimentContainer::retire(Specimen *specimen)
{
    // Null and repeated pointers are left out, so that no specimen is deleted twice from the list.
    if (specimen && !m_oldSpecimens.contains(specimen))
        m_oldSpecimens << specimen;
}

bool ExperimentContainer::isUnderWay(int state)
{
    using State = ExperimentChain::State;
    // Any other code, even one that no State has, counts as not under way.
    return state == int(State::Preparing) || state == int(State::Running) || state == int(State::Finishing);
}

bool ExperimentContainer::holdsSecondSpecimen() const
{
    // Without an instrument the answer is no, and a double test gets a blank second specimen
    // instead of a second form.
    return m_instrument && m_instrument->type() == int(InstrumentModel::DoubleFrame);
}

void ExperimentContainer::releaseEarlierSetups()
{
    delete m_view;
    delete m_experiment;
    delete m_experimentM1;
    delete m_doubleExperiment;
    delete m_processVariables;
    // A plain pointer, unlike the panel and experiment fields, which clear themselves; left
    // dangling, it would be deleted again at the next set-up.
    m_processVariables = nullptr;
    for (Specimen *specimen : qAsConst(m_oldSpecimens)) {
        // A retired specimen may have been handed in again and be current. It is spared here, and
        // clearing the list leaves it to its field alone.
        if (specimen != m_specimen && specimen != m_secondSpecimen)
            delete specimen;
    }
    m_oldSpecimens.clear();
    // The current description is not in this list: one is added only at the moment a new one takes
    // its place.
    qDeleteAll(m_oldDescriptions);
    m_oldDescriptions.clear();
}

void ExperimentContainer::setupExperiment()
{
    const ExperimentTypeInfo *info = experimentTypeInfo(m_experimentType);
    const ExperimentRegistry::Builder build = info ? ExperimentRegistry::builder(info->type) : ExperimentRegistry::Builder();
    // Checked before anything is released, so a refusal here leaves the objects of the earlier
    // set-up to a later release.
    if (!build || !m_specimen) {
        refuse(m_experimentType);
        return;
    }
    // Must come before the fields are overwritten below, as they hold the only pointers to the
    // earlier process values.
    releaseEarlierSetups();
    m_experimentDescription->insert(QStringLiteral("instrumentName"), m_instrument ? m_instrument->name() : QString());
    m_processVariables = new ProcessVariables(m_instrument, m_specimen, m_experimentDescription, nullptr);

    ExperimentRegistry::Parts parts;
    parts.experimentType = info->type;
    parts.instrument = m_instrument;
    parts.specimen = m_specimen;
    // m_secondSpecimen may be left over from an earlier double test; a single test must not
    // receive it.
    parts.secondSpecimen = m_doubleTest ? m_secondSpecimen : nullptr;
    parts.processVariables = m_processVariables;
    parts.description = m_experimentDescription;
    parts.container = this;
    const ExperimentRegistry::Built built = build(parts);
    m_view = built.view;
    // One object is tried as each of the three kinds, and a cast that does not fit gives null.
    // experimentObject relies on this to find the one in use.
    m_experiment = qobject_cast<AbstractExperiment *>(built.experiment);
    m_experimentM1 = qobject_cast<AbstractExperimentM1 *>(built.experiment);
    m_doubleExperiment = qobject_cast<AbstractDoubleExperiment *>(built.experiment);
    if (!m_view || !built.experiment) {
        qCritical() << Q_FUNC_INFO << "the builder of type" << m_experimentType << "built no test";
        // A builder may have made only one of the two parts, so whichever exists is deleted. The
        // process values stay until the next set-up or the destructor frees them.
        delete built.view;
        delete built.experiment;
        refuse(m_experimentType);
        return;
    }

    // The automatic triaxial panel has no way back to the menu.
    if (m_experimentType != int(ExperimentType::Triaxial)) {
        QObject *experiment = built.experiment;
        // The menu is shown first and sets the description aside. The panel and experiment are
        // deleted later, not at once, because the panel is still emitting this signal.
        connect(m_view, &AbstractExperimentView::goBackRequested, this, &ExperimentContainer::showExperimentMenu);
        connect(m_view, &AbstractExperimentView::goBackRequested, m_view, &QObject::deleteLater);
        connect(m_view, &AbstractExperimentView::goBackRequested, experiment, &QObject::deleteLater);
    }
    connect(m_view, &AbstractExperimentView::newTestRequested, this, &ExperimentContainer::setUpNewTest);
    // Each experiment hears its port by itself.
    if (m_doubleExperiment)
        connect(m_doubleExperiment, &AbstractDoubleExperiment::emergencyStopEvent, this,
                &ExperimentContainer::onExperimentFailed);
    else if (auto *sequencer = qobject_cast<ExperimentSequencer *>(built.experiment))
        connect(sequencer, &ExperimentSequencer::emergencyStopEvent, this, &ExperimentContainer::onExperimentFailed);
    // The duty is optional; when registered it runs once per set-up, after the signals are wired
    // and before the panel enters the layout.
    if (const ExperimentRegistry::PanelDuty duty = ExperimentRegistry::panelDuty())
        duty(built);
    m_view->followConnection(m_instrument);
    // On a screen smaller than the panel the panel scrolls in its tab rather
    // than pushing the main window past the screen's edge.
    auto *area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The scroll area becomes the panel's parent, so deleting the area would delete the panel too.
    area->setWidget(m_view);
    // The reverse direction: when the panel goes, by the way back, a new test or the next set-up,
    // its empty frame must leave the layout as well.
    connect(m_view, &QObject::destroyed, area, &QObject::deleteLater);
    m_layout->addWidget(area);

    if (m_inRestoreMode) {
        m_view->setAutoStart(m_autoStart);
        // The panel gets a pointer to the container's member, not to the giver's record, so it
        // stays valid for the panel's whole life.
        m_view->setRestoredState(&m_resumedExperiment);
    }
    qDebug().noquote() << Q_FUNC_INFO
                       << QJsonDocument(*m_experimentDescription).toJson(QJsonDocument::Indented);
}

void ExperimentContainer::showSourceMenu()
{
    auto *menu = new SourceMenu(this);
    m_layout->addWidget(menu);
    // The layout is shared, so the pages that follow lose their margins too.
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(menu, &SourceMenu::sourceSelected, this, &ExperimentContainer::onSourceSelected);
    connect(menu, &SourceMenu::sourceSelected, menu, &QObject::deleteLater);
    connect(this, &ExperimentContainer::restoreMode, menu, &QObject::deleteLater);
}

void ExperimentContainer::onSourceSelected(int source)
{
    if (source == 0) {
        // The callback ends in onSpecimenSelected, the same slot that takes a first specimen from
        // the form.
        DatabaseManager::instance().createSelectableView(this, m_layout,
                                                         [this](Specimen *specimen) { onSpecimenSelected(specimen); });
        return;
    }
    if (source != 1) {
        qDebug() << Q_FUNC_INFO << "no specimen source" << source;
        return;
    }
    // The form is taller than a small screen: there it scrolls.
    auto *area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // A child of the scroll area, so removing the area removes the editor with it.
    auto *editor = new SimpleSpecimenEditor(m_experimentDescription, area);
    area->setWidget(editor);
    m_layout->addWidget(area);
    // The flag decides which specimen the form asks for, and so which slot receives it.
    if (!m_doubleTest) {
        connect(editor, &SimpleSpecimenEditor::specimenSelected, this, &ExperimentContainer::onSpecimenSelected);
        editor->setInstrumentType(m_instrument ? m_instrument->type() : -1);
        editor->setExperimentType(m_experimentType);
    } else {
        // The second editor keeps the default instrument model.
        editor->setExperimentType(m_experimentType);
        // The first specimen must be known by now: the flag is raised only after it has been
        // stored.
        editor->setSecondSpecimenMode(m_specimen);
        connect(editor, &SimpleSpecimenEditor::specimenSelected, this,
                &ExperimentContainer::onSpecimenSecondSelected);
    }
    if (m_inRestoreMode)
        editor->setRestoreMode(true);
    // Deferred, because the editor is still emitting. In a double test the first form's slot adds
    // the second form before the first one goes.
    connect(editor, &SimpleSpecimenEditor::specimenSelected, area, &QObject::deleteLater);
}

void ExperimentContainer::onSpecimenSelected(Specimen *specimen)
{
    // An earlier specimen may still be read by the process values of an
    // earlier set-up: it goes with them.
    if (m_specimen != specimen)
        retire(m_specimen);
    m_specimen = specimen;
    qDebug().noquote() << Q_FUNC_INFO
                       << QJsonDocument(m_experimentDescription->value(SetupKeys::Experiment).toObject())
                              .toJson(QJsonDocument::Indented);
    const ExperimentTypeInfo *type = experimentTypeInfo(m_experimentType);
    // The type's family decides, not m_doubleTest, which is still down when the first specimen of
    // a double test arrives.
    if (!type || type->family != ExperimentFamily::DoubleCompression) {
        setupExperiment();
        return;
    }
    // Raised before onSourceSelected, which would otherwise open the form for the first specimen
    // again.
    m_doubleTest = true;
    if (holdsSecondSpecimen()) {
        onSourceSelected(1);
    } else {
        retire(m_secondSpecimen);
        // A single-frame instrument has no second specimen to ask for, so a default one fills the
        // place and the builder still receives two.
        m_secondSpecimen = new Specimen;
        setupExperiment();
    }
}

void ExperimentContainer::onSpecimenSecondSelected(Specimen *specimen)
{
    if (m_secondSpecimen != specimen)
        retire(m_secondSpecimen);
    m_secondSpecimen = specimen;
    setupExperiment();
}

void ExperimentContainer::showExperimentMenu()
{
    // The panel going away may still read the description it was given: the
    // old one is freed with the next set-up.
    if (m_experimentDescription)
        m_oldDescriptions << m_experimentDescription;
    // Each pass through the menu starts with an empty description, so no entries of the previous
    // test carry over.
    m_experimentDescription = new QJsonObject;

    auto *menu = new ExperimentMenu(this);
    menu->setInstrumentType(m_instrument ? m_instrument->type() : -1);
    // Marked first: the choice may refuse the code and show a new menu.
    connect(menu, &ExperimentMenu::experimentSelected, menu, [menu] { menu->setProperty("answered", true); });
    connect(menu, &ExperimentMenu::experimentSelected, this, &ExperimentContainer::onExperimentSelected);
    connect(menu, &ExperimentMenu::experimentSelected, menu, &QObject::deleteLater);
    connect(this, &ExperimentContainer::restoreMode, menu, &QObject::deleteLater);
    m_layout->addWidget(menu);
}

void ExperimentContainer::setUpNewTest()
{
    qInfo() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString()) << "experiment type"
            << m_experimentType;
    // This slot runs inside the panel's own signal, so the panel must outlive the call.
    if (m_view)
        m_view->deleteLater();
    if (QObject *experiment = experimentObject())
        experiment->deleteLater();
    // A new test, not the resumed one.
    m_inRestoreMode = false;
    // Lowered even for a double type, so that entry starts with the first specimen;
    // onSpecimenSelected raises it again.
    m_doubleTest = false;
    m_resumedExperiment = ExperimentManager::Experiment();
    if (m_experimentDescription)
        m_oldDescriptions << m_experimentDescription;
    m_experimentDescription = new QJsonObject;
    // m_experimentType is kept, so the menu is skipped. The old specimen stays current until the
    // new one retires it.
    onSourceSelected(1);
}

void ExperimentContainer::setRestoreMode()
{
    m_inRestoreMode = true;
}
