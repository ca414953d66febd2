#include "ExperimentContainer.h"

#include "ExperimentMenu.h"
#include "Instrument.h"
#include "ProcessVariables.h"
#include "Specimen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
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
}

void ExperimentContainer::onClientReconnected()
{
}

void ExperimentContainer::onExperimentSelected(int experimentType)
{
    m_experimentType = experimentType;
    qInfo() << Q_FUNC_INFO << (m_instrument ? m_instrument->name() : QString()) << "experiment type"
            << experimentType;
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
