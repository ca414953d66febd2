#include "RestartWatch.h"

#include "ExperimentChain.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "StepperUnit.h"
#include "Volumeter.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <utility>

RestartWatch::RestartWatch(Owner owner, QObject *parent)
    : QObject(parent)
    , m_owner(std::move(owner))
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &RestartWatch::onTimeout);
}

void RestartWatch::listen()
{
    if (Instrument *instrument = m_owner.instrument())
        connect(instrument, &Instrument::identityRead, this, &RestartWatch::onIdentityRead, Qt::UniqueConnection);
}

void RestartWatch::setPollPeriod(int milliseconds)
{
    m_timer->setInterval(milliseconds * CheckPeriods);
}

Instrument *RestartWatch::instrument() const
{
    return m_owner.instrument();
}

bool RestartWatch::isUnderWay(const ExperimentChain *chain)
{
    const ExperimentChain::State state = chain->state();
    return state == ExperimentChain::State::Preparing || state == ExperimentChain::State::Running
           || state == ExperimentChain::State::Finishing;
}

bool RestartWatch::isUnderWay() const
{
    return !heldChains().isEmpty();
}

QList<ExperimentChain *> RestartWatch::heldChains() const
{
    QList<ExperimentChain *> chains;
    for (ExperimentChain *chain : m_owner.chains) {
        if (isUnderWay(chain))
            chains << chain;
    }
    return chains;
}

void RestartWatch::begin()
{
    // A row waits for the identity read that follows it: a board that
    // restarted after the last read of the register reads on from new zeros,
    // and its values are never written.
    if (m_owner.instrument()) {
        for (ExperimentChain *chain : qAsConst(m_owner.chains)) {
            if (Logger *logger = chain->logger())
                logger->setRowConfirmation([watch = QPointer<RestartWatch>(this)] {
                    if (Instrument *watched = watch ? watch->instrument() : nullptr)
                        watched->checkIdentity();
                });
        }
    }
    // A chain that starts beside one under way keeps the identity that one gave:
    // a restart the register has not shown yet would go unseen.
    if (m_timer->isActive() && isUnderWay())
        return;
    // The operations a restart held and the operator ended wait for no board
    // any more: a new test on them runs as soon as its readings are current.
    for (ExperimentChain *chain : qAsConst(m_owner.chains)) {
        if (m_lostChains.contains(chain) && !isUnderWay(chain))
            chain->setConnectionLost(m_owner.connectionAway());
    }
    m_lostChains.clear();
    m_confirming = false;
    if (std::exchange(m_held, false))
        emit released();
    if (Instrument *instrument = m_owner.instrument()) {
        // From here on the identity register tells whether the board restarted.
        instrument->identify();
        m_timer->start();
    }
}

void RestartWatch::chainEnded()
{
    if (isUnderWay())
        return;
    m_timer->stop();
    m_confirming = false;
    if (std::exchange(m_held, false))
        emit released();
}

bool RestartWatch::waitsForIdentity()
{
    if (m_held)
        return true;
    Instrument *instrument = m_owner.instrument();
    // A board that restarted meanwhile (or a new one on the port) holds
    // nothing of the test: no row is written before the identity is read.
    if (instrument && isUnderWay() && instrument->checkIdentity()) {
        m_confirming = true;
        return true;
    }
    m_confirming = false;
    return false;
}

void RestartWatch::onTimeout()
{
    Instrument *instrument = m_owner.instrument();
    if (!instrument || !isUnderWay() || m_held || m_confirming || m_owner.connectionAway())
        return;
    instrument->checkIdentity();
}

void RestartWatch::onIdentityRead(bool kept)
{
    // The rows formed before this read hold the values of the board that
    // answered it: written when it is the test's own, else let go.
    for (ExperimentChain *chain : qAsConst(m_owner.chains)) {
        Logger *logger = chain->logger();
        if (logger && kept)
            logger->confirmRows();
        else if (logger)
            logger->dropUnconfirmedRows();
    }
    if (!isUnderWay() || m_held)
        return;
    if (!kept) {
        hold();
        return;
    }
    if (m_confirming) {
        m_confirming = false;
        m_owner.confirmed();
    }
}

void RestartWatch::hold()
{
    qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << "the board restarted: the test is held";
    m_held = true;
    m_confirming = false;
    for (ExperimentChain *chain : heldChains()) {
        chain->setConnectionLost(true);
        m_lostChains << chain;
    }
    Instrument *instrument = m_owner.instrument();
    // The board answers as a new one from now on.
    instrument->identify();
    QStringList loads;
    QStringList motions;
    for (StepperUnit *unit : instrument->drives()) {
        // A free run the board took last: the restart stopped it under the test.
        const int running = unit->isFreeRunning() ? unit->state() : StepperUnit::Idle;
        const bool regulated = unit->forgetRegulation();
        unit->stop();
        if (running != StepperUnit::Idle)
            motions << motionText(unit, running, instrument);
        if (!regulated || std::isnan(unit->aimTarget()))
            continue;
        if (qobject_cast<LoadFrame *>(unit))
            loads << tr("%1: %2 Н").arg(ForceSeating::unitCaption(unit, instrument)).arg(unit->aimTarget(), 0, 'f', 1);
        else if (qobject_cast<Volumeter *>(unit))
            loads << tr("%1: %2 кПа")
                         .arg(ForceSeating::unitCaption(unit, instrument))
                         .arg(unit->aimTarget() / 1000.0, 0, 'f', 1);
    }
    m_losses.clear();
    if (!loads.isEmpty())
        m_losses << tr("нагрузка, которую удерживал регулятор (%1)").arg(loads.join(QStringLiteral(", ")));
    if (!motions.isEmpty())
        m_losses << tr("движение, которое шло (%1)").arg(motions.join(QStringLiteral(", ")));
    m_losses << tr("нули датчиков") << tr("положения приводов");
    emit held();
}

QString RestartWatch::motionText(const StepperUnit *unit, int state, const Instrument *instrument)
{
    const QString caption = ForceSeating::unitCaption(unit, instrument);
    // A frame loads its specimen moving down and unloads it moving up.
    if (qobject_cast<const LoadFrame *>(unit))
        return state == StepperUnit::MovingDown ? tr("нагружение: %1").arg(caption)
                                                : tr("разгрузка: %1").arg(caption);
    return tr("ход привода: %1").arg(caption);
}

void RestartWatch::holdResumed(ExperimentChain *chain, const QStringList &losses)
{
    qWarning().noquote() << m_owner.trace(Q_FUNC_INFO) << "the test resumes held after its board's restart";
    m_timer->stop();
    m_held = true;
    m_confirming = false;
    chain->setConnectionLost(true);
    if (!m_lostChains.contains(chain))
        m_lostChains << chain;
    m_losses = losses;
    // The runs resumed together (both frames of a double test) are one hold,
    // told once, after each of them is under way again.
    if (std::exchange(m_resumedHoldToTell, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_resumedHoldToTell = false;
        if (m_held)
            emit held();
    });
}

void RestartWatch::end()
{
    endChains(heldChains());
}

void RestartWatch::endChain(ExperimentChain *chain)
{
    if (heldChains().contains(chain))
        endChains({chain});
}

void RestartWatch::endChains(const QList<ExperimentChain *> &chains)
{
    if (!m_held)
        return;
    qDebug().noquote() << m_owner.trace(Q_FUNC_INFO);
    for (ExperimentChain *chain : chains) {
        if (chain->logger())
            chain->logger()->info(tr("Испытание завершено после перезапуска контроллера."));
    }
    // The regulators hold nothing: the operations' stop sends them nothing.
    m_owner.end(chains);
}
