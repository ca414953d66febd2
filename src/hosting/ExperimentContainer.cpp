#include "ExperimentContainer.h"

#include "DatabaseManager.h"
#include "ExperimentMenu.h"
#include "ExperimentType.h"
#include "Instrument.h"
#include "ProcessVariables.h"
#include "SetupKeys.h"
#include "SimpleSpecimenEditor.h"
#include "Specimen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <cstdio>

ExperimentContainer::ExperimentContainer(Instrument *instrument, QWidget *parent)
    : QWidget(parent)
    , m_instrument(instrument)
    , m_layout(new QHBoxLayout(this))
{
    showExperimentMenu();
    connect(this, &ExperimentContainer::restoreMode, this, &ExperimentContainer::setRestoreMode);
}

ExperimentContainer::~ExperimentContainer()
{
    qDebug() << Q_FUNC_INFO;
    std::fflush(stderr);

    delete m_specimen;
    delete m_secondSpecimen;
    if (m_experimentDescription)
        qDebug().noquote() << Q_FUNC_INFO << QJsonDocument(*m_experimentDescription).toJson(QJsonDocument::Indented);
    delete m_experimentDescription;

    if (m_processVariables) {
        if (Instrument *instrument = m_processVariables->instrument()) {
            instrument->stopAll();
            instrument->unsubscribeAll();
            instrument->setState(Instrument::Ready);
        }
        m_processVariables->deleteLater();
    }
}

Instrument *ExperimentContainer::instrument() const
{
    return m_instrument;
}

void ExperimentContainer::setAutoStart(bool autoStart)
{
    m_autoStart = autoStart;
}

void ExperimentContainer::autoResumeRequested(ExperimentManager::Experiment *experiment)
{
    if (!experiment)
        return;
    setRestoreMode();
    m_resumedExperiment = *experiment;
    m_specimen = experiment->specimen;
    if (experiment->secondExperiment) {
        m_doubleTest = true;
        m_secondSpecimen = experiment->secondExperiment->specimen;
    }
    m_experimentType = experiment->type;
    qInfo() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString()) << "experiment type"
            << m_experimentType << "auto start" << m_autoStart;
    // A restore file without the specimen's data: the operator enters it
    // again (for a double test the first, or only the second, specimen).
    if (!m_doubleTest) {
        if (!experiment->specimenComplete)
            onSourceSelected(1);
    } else if (!experiment->specimenComplete) {
        m_doubleTest = false;
        onSourceSelected(1);
    } else if (!experiment->secondExperiment->specimenComplete) {
        onSourceSelected(1);
    }
    emit restoreMode();
}

void ExperimentContainer::onClientReconnected()
{
}

void ExperimentContainer::onExperimentSelected(int experimentType)
{
    m_experimentType = experimentType;
    qInfo() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString()) << "experiment type"
            << experimentType;
    onSourceSelected(1);
}

void ExperimentContainer::onSourceSelected(int source)
{
    if (source == 0) {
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
    auto *editor = new SimpleSpecimenEditor(m_experimentDescription, area);
    area->setWidget(editor);
    m_layout->addWidget(area);
    if (!m_doubleTest) {
        connect(editor, &SimpleSpecimenEditor::specimenSelected, this, &ExperimentContainer::onSpecimenSelected);
        editor->setInstrumentType(m_instrument ? m_instrument->type() : -1);
        editor->setExperimentType(m_experimentType);
    } else {
        // The second editor keeps the default instrument model.
        editor->setExperimentType(m_experimentType);
        editor->setSecondSpecimenMode(m_specimen);
        connect(editor, &SimpleSpecimenEditor::specimenSelected, this,
                &ExperimentContainer::onSpecimenSecondSelected);
    }
    if (m_inRestoreMode)
        editor->setRestoreMode(true);
    connect(editor, &SimpleSpecimenEditor::specimenSelected, area, &QObject::deleteLater);
}

void ExperimentContainer::onSpecimenSelected(Specimen *specimen)
{
    if (m_specimen != specimen)
        delete m_specimen;
    m_specimen = specimen;
    qDebug().noquote() << Q_FUNC_INFO
                       << QJsonDocument(m_experimentDescription->value(SetupKeys::Experiment).toObject())
                              .toJson(QJsonDocument::Indented);
    const ExperimentTypeInfo *type = experimentTypeInfo(m_experimentType);
    if (!type || type->family != ExperimentFamily::DoubleCompression)
        return;
    m_doubleTest = true;
    // Only the double load frame holds a second specimen of its own.
    if (m_instrument && m_instrument->type() == 5) {
        onSourceSelected(1);
    } else {
        delete m_secondSpecimen;
        m_secondSpecimen = new Specimen;
    }
}

void ExperimentContainer::onSpecimenSecondSelected(Specimen *specimen)
{
    if (m_secondSpecimen != specimen)
        delete m_secondSpecimen;
    m_secondSpecimen = specimen;
}

void ExperimentContainer::showExperimentMenu()
{
    // A page being replaced may still read the description it was given; the
    // container frees only its last one.
    m_experimentDescription = new QJsonObject;

    auto *menu = new ExperimentMenu(this);
    menu->setInstrumentType(m_instrument ? m_instrument->type() : -1);
    connect(menu, &ExperimentMenu::experimentSelected, this, &ExperimentContainer::onExperimentSelected);
    connect(menu, &ExperimentMenu::experimentSelected, menu, &QObject::deleteLater);
    connect(this, &ExperimentContainer::restoreMode, menu, &QObject::deleteLater);
    m_layout->addWidget(menu);
}

void ExperimentContainer::setRestoreMode()
{
    m_inRestoreMode = true;
}
