/*
 * Runs the search for instruments as a chain of signals between process-wide managers and reports
 * on drives found running. start() makes the connections and queues the first search; scan()
 * queues later ones through the same connections. When the instrument manager finishes, unused bus
 * clients are dropped, the settle timer starts, idle drives are halted, the restore files are
 * read, and the halts are logged, in that order. The names of halted drives wait in
 * m_haltedAtSearch between the halt and the log. What the board found moving arrives separately
 * through a callback and ends in drivesHalted.
 */
#include "Laboratory.h"

#include "ClientManager.h"
#include "ExperimentManager.h"
#include "ForceSeating.h"
#include "HelpManager.h"
#include "Instrument.h"
#include "InstrumentManager.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "RestoreManager.h"
#include "SettingsManager.h"
#include "StepperUnit.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <memory>

Laboratory::Laboratory(QObject *parent)
    : QObject(parent)
    , m_settleTimer(new QTimer(this))
{
    m_settleTimer->setObjectName(QStringLiteral("settleTimer"));
    m_settleTimer->setInterval(SettleIntervalMs);
    // Single-shot, so one finished search settles once; the next search arms the timer again
    // through scanFinished.
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, &Laboratory::onSettleTimeout);
}

// The timer goes as a child, and the connections with this object as context go with it. Those
// made between two managers stay, which is why start() makes them unique.
Laboratory::~Laboratory() = default;

bool Laboratory::start()
{
    // The first use creates each manager: settings, help tips, bus clients,
    // instruments, unfinished experiments, port reconnection.
    const bool loaded = SettingsManager::instance().load();
    HelpManager::instance();

    ClientManager &clientManager = clients();
    InstrumentManager &instrumentManager = instruments();
    // Taken here because Q_FUNC_INFO inside a lambda would name the lambda; the pointer is to
    // static text, so the handlers may keep it.
    const char *const signature = Q_FUNC_INFO;
    connect(&clientManager, &ClientManager::clientAdded, this,
            [signature](MinibusClient *client) { qInfo() << signature << "Connected to" << client->portName(); });
    connect(&clientManager, &ClientManager::clientRemoved, this,
            [signature](MinibusClient *client) { qInfo() << signature << "Removed" << client->portName(); });
    connect(&instrumentManager, &InstrumentManager::progressChanged, this, [signature](int progress) {
        qInfo().nospace() << signature << " Progress: " << progress << "%";
    });
    connect(&instrumentManager, &InstrumentManager::instrumentAdded, this,
            [signature](Instrument *instrument) { qInfo() << signature << "Found" << instrument->name(); });
    connect(&instrumentManager, &InstrumentManager::instrumentRemoved, this,
            [signature](Instrument *instrument) { qInfo() << signature << "Removed" << instrument->name(); });
    // Unique, so that a second laboratory does not chain a search twice.
    connect(&clientManager, &ClientManager::scanFinished, &instrumentManager, &InstrumentManager::scan,
            Qt::UniqueConnection);
    connect(&instrumentManager, &InstrumentManager::scanFinished, &clientManager, &ClientManager::removeUnused,
            Qt::UniqueConnection);
    // A further scanFinished within the interval restarts the countdown, so settling counts from
    // the last one.
    connect(&instrumentManager, &InstrumentManager::scanFinished, m_settleTimer,
            QOverload<>::of(&QTimer::start));
    // The drives halted before the store reads the restore files: a test
    // that keeps none (or whose file is refused) must not leave its drive
    // running either; the log says what became of them once the files are
    // read.
    connect(&instrumentManager, &InstrumentManager::scanFinished, this, [this] {
        // The order matters: the halt fills m_haltedAtSearch, the scan loads the records, and the
        // report needs both to leave out instruments with an unfinished test.
        haltIdleDrives();
        experiments().scan();
        reportHaltedDrives();
    });

    scan();

    // Set after scan() yet in time: the search was only queued, so its work, and the store's scan
    // that follows it, waits for the event loop.
    experiments().setInstrumentLookup(
        [](const QString &name) { return InstrumentManager::instance().instrument(name); });
    restores();
    return loaded;
}

ClientManager &Laboratory::clients() const
{
    return ClientManager::instance();
}

InstrumentManager &Laboratory::instruments() const
{
    return InstrumentManager::instance();
}

ExperimentManager &Laboratory::experiments() const
{
    return *ExperimentManager::instance();
}

RestoreManager &Laboratory::restores() const
{
    return RestoreManager::instance();
}

void Laboratory::scan()
{
    // Set before the signal, so that a slot of scanStarted already sees isScanning() true.
    m_scanning = true;
    emit scanStarted();
    QMetaObject::invokeMethod(&clients(), &ClientManager::scan, Qt::QueuedConnection);
}

void Laboratory::haltIdleDrives()
{
    for (Instrument *instrument : instruments().instruments()) {
        if (instrument->state() == Instrument::Running)
            continue;
        // The callback may come after this laboratory or the instrument is gone, so it holds a
        // guarded pointer and a copy of the name.
        const QPointer<Laboratory> lab(this);
        const QString name = instrument->name();
        const QStringList halted = instrument->haltFreeDrives([lab, name](const QStringList &moving) {
            if (lab)
                lab->onDrivesFoundMoving(name, moving);
        });
        if (!halted.isEmpty())
            m_haltedAtSearch.insert(instrument->name(), halted);
    }
}

// The operator knows the units by the names the panels' boxes give them.
QStringList Laboratory::driveCaptions(const Instrument *instrument, const QStringList &drives)
{
    // Gives one caption per drive in the order given. A drive that matches no unit, or a null
    // instrument, keeps its plain name, so nothing drops out of the message.
    QStringList captions;
    for (const QString &drive : drives) {
        StepperUnit *named = nullptr;
        for (StepperUnit *unit : instrument ? instrument->drives() : QList<StepperUnit *>()) {
            if (unit->name() == drive)
                named = unit;
        }
        captions << (named ? ForceSeating::unitCaption(named, instrument) : drive);
    }
    return captions;
}

void Laboratory::reportHaltedDrives()
{
    for (auto it = m_haltedAtSearch.constBegin(); it != m_haltedAtSearch.constEnd(); ++it) {
        if (experiments().unfinishedRecord(it.key()).unfinished)
            continue;
        // The stops leave the regulators as they are.
        qWarning().noquote() << Q_FUNC_INFO
                             << tr("Прибор %1 не ведет испытание: его приводы остановлены (%2); регуляторы не "
                                   "отключались")
                                    .arg(it.key(),
                                         driveCaptions(instruments().instrument(it.key()), it.value())
                                             .join(QStringLiteral(", ")));
    }
    // Entries skipped above are dropped too, so the next search reports only its own halts.
    m_haltedAtSearch.clear();
}

void Laboratory::onDrivesFoundMoving(const QString &instrumentName, const QStringList &drives)
{
    // The store says what became of the drives of an unfinished test.
    if (drives.isEmpty() || experiments().unfinishedRecord(instrumentName).unfinished)
        return;
    // A loading unit that ran at a free speed held no load through its
    // regulator: what it left on the specimen is what its force reads now.
    Instrument *instrument = instruments().instrument(instrumentName);
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    const QStringList captions = driveCaptions(instrument, drives);
    struct Reads
    {
        int left = 0;
        QList<const LoadFrame *> read;
    };
    // Shared by the callbacks, which can outlive this function: left counts the reads still
    // awaited, read the units that answered.
    auto reads = std::make_shared<Reads>();
    const QPointer<Laboratory> lab(this);
    const QPointer<Instrument> guarded(instrument);
    const auto told = [lab, guarded, reads, instrumentName, captions] {
        if (!lab)
            return;
        QStringList loads;
        for (const LoadFrame *unit : reads->read) {
            loads << tr("%1 %2 Н")
                         .arg(ForceSeating::unitCaption(unit, guarded.data()))
                         .arg(unit->force().toNewtons(), 0, 'f', 0);
        }
        emit lab->drivesHalted(instrumentName, captions, loads.join(QStringLiteral(", ")));
    };
    // Only loading units found moving are asked. With two reads accepted left is 2; the answers
    // take it to 1, then 0, and the second one emits the signal. A failed answer counts down as
    // well but adds no load, so it cannot hold the message back.
    for (LoadFrame *unit : {units.loadFrame, units.shearDevice}) {
        if (!unit || !drives.contains(unit->name()))
            continue;
        const QPointer<LoadFrame> reading(unit);
        const bool asked = unit->readForce([reads, reading, told](bool answered) {
            if (answered && reading)
                reads->read << reading.data();
            if (--reads->left == 0)
                told();
        });
        if (asked)
            ++reads->left;
    }
    // No read was accepted, so no answer will come to send the message; it goes out now with empty
    // loads.
    if (reads->left == 0)
        told();
}

void Laboratory::onSettleTimeout()
{
    // Cleared first, so that slots of scanSettled see the search as over; those connected directly
    // run before the reconnection manager's scan.
    m_scanning = false;
    emit scanSettled();
    restores().scan();
    emit settleFinished();
}
