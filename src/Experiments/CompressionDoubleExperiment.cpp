/*
 * Builds two parallel chains of operations, one for each specimen, and hands them to the base
 * class as initial, main and finishing lists. Each chain works with its own process variables and
 * logger, the first on the load frame and the second on the shear device. The getters find an
 * operation by its index and cast it to the wanted type, so the list order and the header's enums
 * must change together. The pause slots go through these getters, and the step slots pass step
 * changes on as the experiment's own signals.
 */
#include "CompressionDoubleExperiment.h"

#include "DeformOperation.h"
#include "Instrument.h"
#include "KinematicCompressionOperation.h"
#include "LoadAdjustOperation.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "ParkLoadingOperation.h"
#include "StaticCompressionOperation.h"
#include "ZeroOperations.h"

#include <QDebug>

namespace {

// Both chains can use the same series names because each registers them with its own logger.
const QStringList ChainSeries{QStringLiteral("VerticalPressure"),        QStringLiteral("VerticalDeform"),
                              QStringLiteral("VerticalDeformRelative"),  QStringLiteral("VerticalPressureSummary"),
                              QStringLiteral("VerticalDeformSummary"),   QStringLiteral("VerticalDeformRelativeSummary")};

// The cast yields null for an entry of another class, so a list put in the wrong order shows up as
// a null getter, not as a wrongly typed pointer. Only the upper bound is checked; callers pass
// enum values, which start at 0.
template<typename T>
T *entry(const QList<AbstractOperation *> &operations, int index)
{
    return index < operations.size() ? qobject_cast<T *>(operations.at(index)) : nullptr;
}

// The list's element type is the base class, so operations of different classes can be given
// together. None may be null.
void enable(std::initializer_list<AbstractOperation *> operations)
{
    for (AbstractOperation *operation : operations)
        operation->setEnabled(true);
}

} // namespace

CompressionDoubleExperiment::CompressionDoubleExperiment(Instrument *instrument, Specimen *first, Specimen *second,
                                                         QJsonObject *json, QObject *parent)
    : AbstractDoubleExperiment(instrument, first, second, json, parent)
{
    {
        // The braces keep the local names to one chain, so the second block can use the same names
        // for its own operations.
        ProcessVariables *pv = processVariables();
        Logger *log = logger();
        log->addCurves(ChainSeries);
        auto *forceZero = LoadingForceZeroOperation::forLoadFrame(pv, log, this);
        auto *adjustment = new LoadFrameAdjustOperation(pv, log, this);
        auto *deformZero = DeformZeroOperation::forLoadFrame(pv, log, this);
        // A separate object for each deformation zero, since each fills its own place in the
        // initial list.
        auto *deformZeroAfterAdjustment = DeformZeroOperation::forLoadFrame(pv, log, this);
        auto *deformZeroBeforeLoading = DeformZeroOperation::forLoadFrame(pv, log, this);
        auto *swelling = new LoadFrameDeformOperation(pv, log, this);
        auto *staticLoading = new StaticCompressionOperation(pv, log, this);
        auto *kinematicLoading = new KinematicCompressionOperation(pv, log, this);
        auto *parking = ParkLoadingOperation::forLoadFrame(pv, log, this);
        auto *forceReset = LoadingForceResetOperation::forLoadFrame(pv, log, this);
        // The order here is what InitialOperation describes, not the order of creation: swelling
        // is created after the three deformation zeros but stands at index 2, and adjustment,
        // created second, at index 3.
        setInitialOperations({forceZero, deformZero, swelling, adjustment, deformZeroAfterAdjustment,
                              deformZeroBeforeLoading});
        setMainOperations({staticLoading, kinematicLoading});
        setFinishingOperations({parking, forceReset});
        // Kinematic loading and parking are in the lists but not among the operations enabled
        // here, so static loading is the main operation switched on by the constructor.
        enable({forceZero, deformZero, swelling, adjustment, deformZeroAfterAdjustment, deformZeroBeforeLoading,
                staticLoading, forceReset});
    }
    {
        ProcessVariables *pv = processVariablesSecond();
        Logger *log = loggerSecond();
        log->addCurves(ChainSeries);
        auto *forceZero = LoadingForceZeroOperation::forShearDevice(pv, log, this);
        auto *adjustment = new LoadFrameSecondAdjustOperation(pv, log, this);
        auto *deformZero = DeformZeroOperation::forShearDevice(pv, log, this);
        auto *deformZeroAfterAdjustment = DeformZeroOperation::forShearDevice(pv, log, this);
        auto *deformZeroBeforeLoading = DeformZeroOperation::forShearDevice(pv, log, this);
        auto *swelling = new LoadFrameSecondDeformOperation(pv, log, this);
        auto *staticLoading = new ShearDeviceStaticCompressionOperation(pv, log, this);
        auto *kinematicLoading = new ShearDeviceKinematicCompressionOperation(pv, log, this);
        auto *parking = ParkLoadingOperation::forSecondLoadFrame(pv, log, this);
        auto *forceReset = LoadingForceResetOperation::forShearDevice(pv, log, this);
        // Must keep the same order as the first chain, because the getters of both specimens use
        // the same enum values.
        setInitialSecondOperations({forceZero, deformZero, swelling, adjustment, deformZeroAfterAdjustment,
                                    deformZeroBeforeLoading});
        setMainSecondOperations({staticLoading, kinematicLoading});
        setFinishingSecondOperations({parking, forceReset});
        enable({forceZero, deformZero, swelling, adjustment, deformZeroAfterAdjustment, deformZeroBeforeLoading,
                staticLoading, forceReset});
    }
    setPolledUnits({UnitPolling::LoadFrameSensors, UnitPolling::ShearSensors});
    subscribeSensors(true);
}

// Reads the same entry as firstStaticCompressionOperation(), but as StaticLoadingOperation, the
// type through which the pause slots call setPause().
StaticLoadingOperation *CompressionDoubleExperiment::firstLoadingOperation() const
{
    return entry<StaticLoadingOperation>(mainOperations(), StaticLoading);
}

StaticLoadingOperation *CompressionDoubleExperiment::secondLoadingOperation() const
{
    return entry<StaticLoadingOperation>(mainSecondOperations(), StaticLoading);
}

StaticCompressionOperation *CompressionDoubleExperiment::firstStaticCompressionOperation() const
{
    return entry<StaticCompressionOperation>(mainOperations(), StaticLoading);
}

ShearDeviceStaticCompressionOperation *CompressionDoubleExperiment::secondStaticCompressionOperation() const
{
    return entry<ShearDeviceStaticCompressionOperation>(mainSecondOperations(), StaticLoading);
}

KinematicCompressionOperation *CompressionDoubleExperiment::firstKinematicCompressionOperation() const
{
    // KinematicLoading is 1, so a main list holding a single entry would give null here.
    return entry<KinematicCompressionOperation>(mainOperations(), KinematicLoading);
}

ShearDeviceKinematicCompressionOperation *CompressionDoubleExperiment::secondKinematicCompressionOperation() const
{
    return entry<ShearDeviceKinematicCompressionOperation>(mainSecondOperations(), KinematicLoading);
}

LoadFrameDeformOperation *CompressionDoubleExperiment::firstDeformOperation() const
{
    // Swelling is 2, the third initial operation; the swelling steps are run by a deformation
    // operation.
    return entry<LoadFrameDeformOperation>(initialOperations(), Swelling);
}

LoadFrameSecondDeformOperation *CompressionDoubleExperiment::secondDeformOperation() const
{
    return entry<LoadFrameSecondDeformOperation>(initialSecondOperations(), Swelling);
}

// Nothing happens when the getter gives null. The other specimen's loading is not touched, so it
// goes on while this one pauses.
void CompressionDoubleExperiment::setFirstPause()
{
    if (StaticLoadingOperation *operation = firstLoadingOperation())
        operation->setPause(true);
}

void CompressionDoubleExperiment::setSecondPause()
{
    if (StaticLoadingOperation *operation = secondLoadingOperation())
        operation->setPause(true);
}

// The signal carries no step number, so a receiver has to ask the operation for its current step.
void CompressionDoubleExperiment::onCurrentStepChanged()
{
    emit operationCurrentStepChanged();
}

// A signal of its own tells receivers that the second specimen's chain moved.
void CompressionDoubleExperiment::onCurrentStepSecondChanged()
{
    emit operationSecondCurrentStepChanged();
}

