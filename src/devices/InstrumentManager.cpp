/*
 * Keeps the list of instruments in step with what a bus scan finds: missing ones are taken out,
 * new ones added, and ports that no listed instrument uses are closed. An instrument taken out is
 * retired, not deleted, and serves again when its name returns on the same bus client. The list
 * changes under the mutex, but signals go out after its release, so that their slots can call the
 * getters. A failed instrument is taken out and left to a delayed scan to bring back.
 */
#include "InstrumentManager.h"

#include "ClientManager.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentProber.h"
#include "MinibusClient.h"
#include "SettingsManager.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QTimer>

namespace {
const int RescanDelayMs = 500;
}

InstrumentManager &InstrumentManager::instance()
{
    static InstrumentManager manager;
    return manager;
}

InstrumentManager::InstrumentManager()
    : QObject(nullptr)
{
    // The bus clients must outlive the instruments' users at exit.
    ClientManager::instance();
    SettingsManager &settings = SettingsManager::instance();
    settings.setInstrumentNamesSource([this] { return instrumentNames(); });
    connect(&settings, &SettingsManager::pollPeriodChanged, this, &InstrumentManager::updatePollIntervals);
}

InstrumentManager::~InstrumentManager()
{
    // The source captures this manager, so it must be gone before the list is.
    SettingsManager::instance().setInstrumentNamesSource(nullptr);
    delete m_prober;
    // Listed or taken out, the instruments are the manager's and go with it,
    // while the bus clients they send through are still there.
    QList<Instrument *> owned = m_instruments;
    // A retired instrument deleted elsewhere has left a null pointer here.
    for (const QPointer<Instrument> &retired : qAsConst(m_retired)) {
        if (retired)
            owned << retired;
    }
    {
        // Emptied before the deletion, so that a lookup made while the instruments are destroyed
        // finds none of them.
        QMutexLocker lock(&m_mutex);
        m_instruments.clear();
    }
    m_retired.clear();
    qDeleteAll(owned);
}

void InstrumentManager::scan()
{
    if (m_prober) {
        // One prober at a time: the scan asked for now runs once after it.
        qDebug() << Q_FUNC_INFO << "a scan is running; one more follows it";
        // However many scans are asked for meanwhile, the flag yields a single one.
        m_scanQueued = true;
        return;
    }
    m_prober = new InstrumentProber;
    connect(m_prober, &InstrumentProber::progressChanged, this, &InstrumentManager::progressChanged);
    connect(m_prober, &InstrumentProber::scanFinished, this, &InstrumentManager::onInstrumentProberFinished);
    // Started after the connections, so that even a scan that ends at once is heard.
    m_prober->scan();
}

void InstrumentManager::onInstrumentProberFinished()
{
    InstrumentProber *prober = m_prober;
    if (!prober || sender() != prober)
        return;
    const QStringList found = prober->foundInstruments();
    // A snapshot from before the changes. With B and C registered and A and B found, C is removed,
    // A added, and B stays untouched with its subscriptions.
    const QStringList registered = instrumentNames();
    for (const QString &name : registered) {
        if (!found.contains(name))
            removeInstrument(name);
    }
    for (const QString &name : found) {
        if (!registered.contains(name))
            addInstrument(name);
    }
    updatePollIntervals();
    // Must follow the additions: the port of an instrument not yet listed would count as unused
    // and be closed.
    removeUnusedPorts();
    qInfo() << Q_FUNC_INFO << "[InstrumentManager] registeredInstruments" << registered;
    qInfo() << Q_FUNC_INFO << "[InstrumentManager] availableInstruments" << found;

    // Cleared before scanFinished(), so that a slot can start the next scan directly. The queued
    // scan then stays flagged until that one ends. The prober is the sender of the running signal,
    // hence the deferred deletion.
    m_prober = nullptr;
    prober->deleteLater();
    emit scanFinished();
    if (m_scanQueued && !m_prober) {
        m_scanQueued = false;
        QMetaObject::invokeMethod(this, &InstrumentManager::scan, Qt::QueuedConnection);
    }
}

Instrument *InstrumentManager::takeRetired(const QString &name)
{
    // Drops the null entries first, as the loop dereferences each pointer.
    m_retired.removeAll(nullptr);
    for (const QPointer<Instrument> &retired : qAsConst(m_retired)) {
        if (retired->name() == name) {
            Instrument *instrument = retired;
            m_retired.removeOne(retired);
            return instrument;
        }
    }
    return nullptr;
}

void InstrumentManager::addInstrument(const QString &name)
{
    if (instrument(name))
        return;
    const InstrumentAddress address = Instrument::parseName(name);
    MinibusClient *client = ClientManager::instance().client(address.portName);
    // An address above 0xFF would be cut by the quint8 cast below: 257 would become 1. A name
    // turned down here adds nothing and emits nothing.
    if (!client || address.address < SettingsManager::MinBusAddress || address.address > 0xFF)
        return;
    Instrument *added = takeRetired(name);
    if (added && added->client()->minibusClient() != client) {
        // Built on a bus client that is gone: a new instrument serves the port.
        m_retired.append(added);
        added = nullptr;
    }
    if (!added)
        added = new Instrument(quint8(address.address), client);
    {
        QMutexLocker lock(&m_mutex);
        m_instruments.append(added);
    }
    emit instrumentAdded(added);
}

void InstrumentManager::removeInstrument(const QString &name)
{
    Instrument *removed = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < m_instruments.size(); ++i) {
            if (m_instruments.at(i)->name() == name) {
                removed = m_instruments.takeAt(i);
                break;
            }
        }
    }
    if (!removed)
        return;
    // Kept alive, so that pointers held by others stay valid and takeRetired() can find it by
    // name.
    m_retired.append(removed);
    emit instrumentRemoved(removed);
}

void InstrumentManager::removeUnusedPorts()
{
    QSet<QString> usedPorts;
    // The port is the part after the @: 16@COM3 gives COM3. Retired instruments do not keep a port
    // open, which is why addInstrument() compares their bus client.
    for (const QString &name : instrumentNames())
        usedPorts.insert(name.section(QLatin1Char('@'), 1, 1));
    QStringList portsForRemove;
    for (const QString &port : ClientManager::instance().portNames()) {
        if (!usedPorts.contains(port))
            portsForRemove << port;
    }
    qDebug() << Q_FUNC_INFO << "portsForRemove" << portsForRemove;
    for (const QString &port : qAsConst(portsForRemove))
        ClientManager::instance().removeClient(port);
}

void InstrumentManager::updatePollIntervals()
{
    // Walks a copy, so the mutex is not held while the instruments update.
    for (Instrument *listed : instruments())
        listed->updatePollInterval();
}

Instrument *InstrumentManager::instrument(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    for (Instrument *listed : m_instruments) {
        if (listed->name() == name)
            return listed;
    }
    return nullptr;
}

QStringList InstrumentManager::instrumentNames() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (Instrument *listed : m_instruments)
        names << listed->name();
    return names;
}

Instrument *InstrumentManager::instrumentAt(int index) const
{
    QMutexLocker lock(&m_mutex);
    // An index outside the list gives null.
    return m_instruments.value(index, nullptr);
}

QList<Instrument *> InstrumentManager::instruments() const
{
    QMutexLocker lock(&m_mutex);
    return m_instruments;
}

int InstrumentManager::instrumentCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_instruments.size();
}

void InstrumentManager::rescanOnError(const QString &name)
{
    Instrument *failed = instrument(name);
    // A second report of the same failure finds the name gone and starts no further scan.
    if (!failed)
        return;
    // Polling is stopped first, as a retired instrument lives on and its timers would keep
    // sending.
    failed->unsubscribeAll();
    removeInstrument(name);
    QTimer::singleShot(RescanDelayMs, this, &InstrumentManager::scan);
}
