/*
 * Assembles the operation lists that a load frame compression test runs through. The base
 * constructor fills the initial and finishing lists and switches the polling on; the concrete
 * constructor then creates its loading operation and hands it to setLoadingOperation, so the main
 * list is filled last. The operations of one test are given the same logger and the same process
 * variables. The typed getters find the loading operation again by its place and run-time type, so
 * no separate pointer is kept.
 */
#include "AbstractCompressionExperiment.h"

#include "KinematicCompressionOperation.h"
#include "LoadAdjustOperation.h"
#include "Logger.h"
#include "ParkLoadingOperation.h"
#include "ProcessVariables.h"
#include "RelaxationCompressionOperation.h"
#include "StaticCompressionOperation.h"
#include "ZeroOperations.h"

#include <QDebug>

#include <cstdio>

namespace {

// QT_TRANSLATE_NOOP only marks the text for the translation tools; tr() in the constructor looks
// it up. The context string has to equal the class name, or the lookup misses and the text is
// shown as written here.
const char *const AdjustmentTipTitle = QT_TRANSLATE_NOOP("AbstractCompressionExperiment",
                                                         "Автоматическая настройка силовой рамы");
const char *const AdjustmentTipText =
    QT_TRANSLATE_NOOP("AbstractCompressionExperiment",
                      "<p>1) Шток одометра должен прилегать к образцу</p>"
                      "<p>2) Расстояние от силовой рамы до штока - 1...5 мм</p>");

} // namespace

AbstractCompressionExperiment::AbstractCompressionExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractExperiment(processVariables, parent)
{
    Logger *log = logger();
    log->addCurves({QStringLiteral("VerticalPressure"), QStringLiteral("VerticalDeform"),
                    QStringLiteral("VerticalDeformRelative"), QStringLiteral("VerticalPressureSummary"),
                    QStringLiteral("VerticalDeformSummary"), QStringLiteral("VerticalDeformRelativeSummary")});

    auto *forceZero = LoadingForceZeroOperation::forLoadFrame(processVariables, log, this);
    auto *adjustment = new LoadFrameAdjustOperation(processVariables, log, this);
    auto *deformZero = DeformZeroOperation::forLoadFrame(processVariables, log, this);
    auto *parking = ParkLoadingOperation::forLoadFrame(processVariables, log, this);
    auto *forceReset = LoadingForceResetOperation::forLoadFrame(processVariables, log, this);
    adjustment->setHelpTip(HelpTip(tr(AdjustmentTipTitle), tr(AdjustmentTipText)));

    // The order has to match the InitialOperation and FinishingOperation enums: forceZero 0,
    // adjustment 1, deformZero 2, then parking 0 and forceReset 1. An operation inserted in front
    // would shift the places by which the others are reached.
    setInitialOperations({forceZero, adjustment, deformZero});
    setFinishingOperations({parking, forceReset});
    forceZero->setEnabled(true);
    deformZero->setEnabled(true);
    forceReset->setEnabled(true);
    // The units are named before the polling is switched on, so that there is something to poll.
    setPolledUnits({UnitPolling::LoadFrameSensors});
    subscribeSensors(true);
}

AbstractCompressionExperiment::~AbstractCompressionExperiment()
{
    qDebug().noquote() << trace(Q_FUNC_INFO);
    std::fflush(stderr);
}

void AbstractCompressionExperiment::setLoadingOperation(AbstractOperation *operation)
{
    // The operation must not be null, since it is dereferenced right after it is listed.
    setMainOperations({operation});
    operation->setEnabled(true);
}

// ---- CompressionStaticExperiment

CompressionStaticExperiment::CompressionStaticExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractCompressionExperiment(processVariables, parent)
{
    setLoadingOperation(new StaticCompressionOperation(processVariables, logger(), this));
}

StaticCompressionOperation *CompressionStaticExperiment::staticCompressionOperation() const
{
    const QList<AbstractOperation *> operations = mainOperations();
    // first() needs a non-empty list, hence the test before it; qobject_cast gives null for an
    // operation of another class.
    return operations.isEmpty() ? nullptr : qobject_cast<StaticCompressionOperation *>(operations.first());
}

// ---- CompressionKinematicExperiment

CompressionKinematicExperiment::CompressionKinematicExperiment(ProcessVariables *processVariables, QObject *parent)
    : AbstractCompressionExperiment(processVariables, parent)
{
    setLoadingOperation(new KinematicCompressionOperation(processVariables, logger(), this));
}

KinematicCompressionOperation *CompressionKinematicExperiment::kinematicCompressionOperation() const
{
    const QList<AbstractOperation *> operations = mainOperations();
    return operations.isEmpty() ? nullptr : qobject_cast<KinematicCompressionOperation *>(operations.first());
}

// ---- CompressionRelaxationExperiment

CompressionRelaxationExperiment::CompressionRelaxationExperiment(ProcessVariables *processVariables,
                                                                 QObject *parent)
    : AbstractCompressionExperiment(processVariables, parent)
{
    // Comes on top of the six curves the base constructor has already added.
    logger()->addCurve(QStringLiteral("Epsilon3"));
    setLoadingOperation(new RelaxationCompressionOperation(processVariables, logger(), this));
}

RelaxationCompressionOperation *CompressionRelaxationExperiment::relaxationCompressionOperation() const
{
    const QList<AbstractOperation *> operations = mainOperations();
    return operations.isEmpty() ? nullptr : qobject_cast<RelaxationCompressionOperation *>(operations.first());
}
