/*
 * Assembles the shear tests of both families from one set of operations. installShearOperations()
 * fills the initial, main and finishing lists, each concrete constructor then adds its own shear
 * at the end of the main list, and the accessors find operations again by index and type. The
 * order in which the lists are filled therefore has to agree with the enums of the two base
 * classes. The channel check, the polled units and the watched drives are shared helpers as well,
 * because the two families have different base classes.
 */
#include "AbstractShearExperiment.h"

#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicCompressionOperation.h"
#include "LoadAdjustOperation.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "StaticCompressionOperation.h"
#include "StaticShearOperation.h"
#include "ZeroOperations.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// Only marked for translation here; the M1 constructor passes both texts through tr(). The context
// string has to stay equal to that class's name, or the lookup finds no translation.
const char *const AdjustmentTipTitle = QT_TRANSLATE_NOOP("AbstractShearExperimentM1",
                                                         "Автоматическая настройка силовой рамы");
const char *const AdjustmentTipText =
    QT_TRANSLATE_NOOP("AbstractShearExperimentM1",
                      "<p>1) Шток одометра должен прилегать к образцу</p>"
                      "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>"
                      "<p>3) Для предуплотнения, необходим вертикальный датчик деформации</p>");

// The channels of the shear carriage that it shares with the load frame, one
// message each: a shear test on them would drive or read the vertical axis
// (zero its force sensor under the vertical load, move the vertical frame).
QStringList sharedChannels(const ProcessVariables *pv)
{
    // A missing configuration or unit leaves nothing to compare, so the result is an empty list,
    // the same as for no clash.
    const InstrumentConfig *config = pv ? pv->instrumentConfig() : nullptr;
    const UnitConfig *frame = config ? config->unitConfig(QStringLiteral("loadFrame")) : nullptr;
    const UnitConfig *carriage = config ? config->unitConfig(QStringLiteral("shearDevice")) : nullptr;
    if (!frame || !carriage)
        return {};
    struct Field
    {
        // A pointer to member lets one loop read the same setting from both units; another channel
        // to compare needs just another row in the table.
        QString UnitChannels::*channel;
        const char *setting; // the field's caption in the settings dialog
    };
    static const Field fields[] = {
        {&UnitChannels::sensor, QT_TRANSLATE_NOOP("AbstractShearExperiment", "Силовой сенсор")},
        {&UnitChannels::deformSensor, QT_TRANSLATE_NOOP("AbstractShearExperiment", "Сенсор деформации")},
        {&UnitChannels::actuator, QT_TRANSLATE_NOOP("AbstractShearExperiment", "Шаговый двигатель")},
        {&UnitChannels::controller, QT_TRANSLATE_NOOP("AbstractShearExperiment", "Контроллер")},
    };
    QStringList messages;
    for (const Field &field : fields) {
        const QString &shared = carriage->channels.*field.channel;
        // Two units that both leave a channel unset would compare equal, so an empty name is
        // skipped before the comparison.
        if (shared.isEmpty() || shared != frame->channels.*field.channel)
            continue;
        const QString setting = QCoreApplication::translate("AbstractShearExperiment", field.setting);
        // The two-argument arg() replaces both markers in one pass, so a channel name that itself
        // contains "%2" stays as it is. The caption fills both places of %2.
        messages << QCoreApplication::translate(
                        "AbstractShearExperiment",
                        "Срезовая каретка настроена на тот же канал %1, что и силовая рама (поле «%2»): "
                        "испытание на срез нагружало бы образец вертикальной осью. Назначьте срезовой каретке "
                        "свой канал: Система → Настройки, вкладка «Параметры устройства», группа «Срезовая "
                        "каретка/Вторая силовая рама», поле «%2».")
                        .arg(shared, setting);
    }
    return messages;
}

// Builds the operations both families share and installs the three lists; the
// second variant zeroes the carriage's force before its adjustment. Every
// operation but the two parkings is enabled. Returns the load-frame adjustment.
AbstractOperation *installShearOperations(ExperimentSequencer *experiment, bool carriageForceZero)
{
    ProcessVariables *pv = experiment->processVariables();
    Logger *log = experiment->logger();
    experiment->logger()->addCurves({QStringLiteral("VerticalPressure"), QStringLiteral("VerticalDeform"),
                                     QStringLiteral("VerticalDeformRelative"), QStringLiteral("ShearPressure"),
                                     QStringLiteral("ShearDeform"), QStringLiteral("ShearDeformRelative")});

    auto *forceZero = LoadingForceZeroOperation::forLoadFrame(pv, log, experiment);
    auto *adjustment = new LoadFrameAdjustOperation(pv, log, experiment);
    auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, experiment);
    auto *shearDeformZero = DeformZeroOperation::forShearDevice(pv, log, experiment);
    auto *compression = new StaticCompressionOperation(pv, log, experiment);
    // The position in this list is what the accessors and enums count on. Without the force
    // zeroing it holds compression 0, carriage adjustment 1, deformation zeroing 2; with it, the
    // zeroing takes 1 and the other two move to 2 and 3.
    QList<AbstractOperation *> main{compression};
    if (carriageForceZero)
        main << LoadingForceZeroOperation::forShearDevice(pv, log, experiment);
    auto *shearAdjustment = new ShearDeviceAdjustOperation(pv, log, experiment);
    main << shearAdjustment << shearDeformZero;
    auto *parking = ParkLoadingOperation::forLoadFrame(pv, log, experiment);
    auto *shearParking = ParkLoadingOperation::forShearDevice(pv, log, experiment);
    auto *forceReset = LoadingForceResetOperation::forLoadFrame(pv, log, experiment);
    auto *shearForceReset = LoadingForceResetOperation::forShearDevice(pv, log, experiment);

    const QList<AbstractOperation *> initial{forceZero, adjustment, deformZero};
    experiment->setInitialOperations(initial);
    experiment->setMainOperations(main);
    experiment->setFinishingOperations({parking, shearParking, forceReset, shearForceReset});
    // The shear operation is not in the list yet, so this loop cannot reach it and appendShear()
    // enables it on its own.
    for (AbstractOperation *operation : initial + main)
        operation->setEnabled(true);
    // The resets share the finishing list with the parkings, which must stay disabled, so they are
    // enabled one by one instead of by the loop.
    forceReset->setEnabled(true);
    shearForceReset->setEnabled(true);
    return adjustment;
}

// Appends the shear operation to the main list and enables it.
template <typename Operation>
void appendShear(ExperimentSequencer *experiment)
{
    auto *shear = new Operation(experiment->processVariables(), experiment->logger(), experiment);
    // Reads the list back and sets it again with one entry more, so it has to run after
    // installShearOperations(). The new entry gets index 3 in the first family and 4 in the
    // second.
    experiment->setMainOperations(experiment->mainOperations() << shear);
    shear->setEnabled(true);
}

template <typename Operation>
Operation *mainOperation(const ExperimentSequencer *experiment, int index)
{
    // QList::value() gives null for an index outside the list and qobject_cast gives null for
    // another type, so a changed list yields null and not a wrong pointer.
    return qobject_cast<Operation *>(experiment->mainOperations().value(index));
}

// What both families poll while they live.
const QList<UnitPolling::Unit> LoadingUnits{UnitPolling::LoadFrameSensors, UnitPolling::ShearSensors};

// The board lost its drive positions when both loading units read exactly 0 mm.
QList<const StepperUnit *> loadingDrives(const Instrument *instrument)
{
    const InstrumentUnits units = instrument ? instrument->units() : InstrumentUnits();
    // The list has two entries even without an instrument, so a reader has to expect null pointers
    // in it.
    return {units.loadFrame, units.shearDevice};
}

} // namespace

// ---- AbstractShearExperiment

AbstractShearExperiment::AbstractShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
    // False leaves out the carriage's force zeroing, which is why this family's enum has no
    // ShearForceZero.
    installShearOperations(this, false);
    setPolledUnits(LoadingUnits);
    subscribeSensors(true);
}

QStringList AbstractShearExperiment::setupProblems() const
{
    // One message per shared channel setting; an empty list means no clash was found.
    return sharedChannels(processVariables());
}

QStringList AbstractShearExperimentM1::setupProblems() const
{
    return sharedChannels(processVariables());
}

// The operations are created with the experiment as their parent, so there is no delete to write
// here.
AbstractShearExperiment::~AbstractShearExperiment() = default;

StaticCompressionOperation *AbstractShearExperiment::staticCompressionOperation() const
{
    return mainOperation<StaticCompressionOperation>(this, Compression);
}

void AbstractShearExperiment::onCurrentStepChanged()
{
    // The signal passes no step number; a listener has to ask the operation for it.
    emit operationCurrentStepChanged();
}

QList<const StepperUnit *> AbstractShearExperiment::watchedDrives() const
{
    return loadingDrives(instrument());
}

StaticShearExperiment::StaticShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractShearExperiment(processVariables, parent)
{
    // C++ runs the base constructor first, so the three common main operations are already in
    // place and the shear lands at index 3.
    appendShear<StaticShearOperation>(this);
}

StaticShearOperation *StaticShearExperiment::staticShearOperation() const
{
    // The cast also tells the two tests apart: a kinematic shear at the same index would give null
    // here.
    return mainOperation<StaticShearOperation>(this, Shear);
}

KinematicShearExperiment::KinematicShearExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractShearExperiment(processVariables, parent)
{
    appendShear<KinematicShearOperation>(this);
}

KinematicShearOperation *KinematicShearExperiment::kinematicShearOperation() const
{
    return mainOperation<KinematicShearOperation>(this, Shear);
}

// ---- AbstractShearExperimentM1

AbstractShearExperimentM1::AbstractShearExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent)
    : AbstractExperimentM1(instrument, specimen, parent)
{
    // The adjustment is kept only to hang the operator's tip on it; the first family ignores this
    // return value.
    AbstractOperation *adjustment = installShearOperations(this, true);
    adjustment->setHelpTip(HelpTip(tr(AdjustmentTipTitle), tr(AdjustmentTipText)));
    setPolledUnits(LoadingUnits);
    subscribeSensors(true);
}

AbstractShearExperimentM1::~AbstractShearExperimentM1() = default;

StaticCompressionOperation *AbstractShearExperimentM1::staticCompressionOperation() const
{
    return mainOperation<StaticCompressionOperation>(this, Compression);
}

void AbstractShearExperimentM1::onCurrentStepChanged()
{
    emit operationCurrentStepChanged();
}

void AbstractShearExperimentM1::unsubscribeAll()
{
    // The test's own polls end through its polling, which then holds none:
    // a soft restore after the end takes them up once, the test's end ends them once.
    subscribeSensors(false);
    // Each unit is tested on its own, so an instrument with just one of the two still has that
    // one's polls ended.
    if (Instrument *device = instrument()) {
        const InstrumentUnits units = device->units();
        if (units.loadFrame)
            units.loadFrame->unsubscribeAll();
        if (units.shearDevice)
            units.shearDevice->unsubscribeAll();
    }
}

QList<const StepperUnit *> AbstractShearExperimentM1::watchedDrives() const
{
    return loadingDrives(instrument());
}

StaticShearExperimentM1::StaticShearExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent)
    : AbstractShearExperimentM1(instrument, specimen, parent)
{
    appendShear<StaticShearOperation>(this);
}

StaticShearOperation *StaticShearExperimentM1::staticShearOperation() const
{
    // Shear is looked up in the enum of the M1 base, where it is 4 and not 3, because the force
    // zeroing takes an extra place.
    return mainOperation<StaticShearOperation>(this, Shear);
}

KinematicShearExperimentM1::KinematicShearExperimentM1(Instrument *instrument, Specimen *specimen, QObject *parent)
    : AbstractShearExperimentM1(instrument, specimen, parent)
{
    appendShear<KinematicShearOperation>(this);
}

KinematicShearOperation *KinematicShearExperimentM1::kinematicShearOperation() const
{
    return mainOperation<KinematicShearOperation>(this, Shear);
}
