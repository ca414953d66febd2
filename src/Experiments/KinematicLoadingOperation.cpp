/*
 * Drives one unit downwards at the model's speed and lets the stored curves decide when to end.
 * begin() starts two timers and the motion. Each scan first stores a point and then judges
 * overload and the target deformation from what was stored, so the order inside the scan matters.
 * The subclasses supply the unit and the curves and can pass their points through acceptPoint(),
 * which turns the verdict of judgePoint() into a stored or held-back row. The free functions in
 * KinematicLoading keep no state of their own: the anomaly count and the drainage flags belong to
 * the operation passed in.
 */
#include "KinematicLoadingOperation.h"

#include "ExperimentData.h"
#include "ForceSeating.h"
#include "Instrument.h"
#include "InstrumentConfig.h"
#include "KinematicLoadingModel.h"
#include "LoadFrame.h"
#include "Logger.h"
#include "MaxPressureModel.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Volumeter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

using namespace Measurements;

namespace {

// Used when there are no process variables or no instrument configuration to take the period from.
constexpr int DefaultPollPeriodMs = 1000;

} // namespace

KinematicLoadingOperation::KinematicLoadingOperation(ProcessVariables *processVariables, Logger *logger,
                                                     QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
    , m_model(new KinematicLoadingModel(this))
    , m_maxPressureModel(new MaxPressureModel(
          tr("Дополнительное вертикальное эффективное напряжение анизотропного состояния"), this))
    , m_scanTimer(makeRowScanTimer())
    , m_storeTimer(new QTimer(this))
{
    // Single shot: each start adds one extra point, while the repeated rows come from the scan
    // timer.
    m_storeTimer->setSingleShot(true);
    connect(m_scanTimer, &QTimer::timeout, this, &KinematicLoadingOperation::onScanTimeout);
    connect(m_storeTimer, &QTimer::timeout, this, [this] { storeDataPoint(); });
}

AbstractOperation::SanityCheckResult KinematicLoadingOperation::checkSanity() const
{
    SanityCheckResult result;
    const double speed = m_model->loadingSpeed().toMillimetersPerMinute();
    // Written so that a speed that is not a number fails as well.
    if (!(speed > 0.0 && speed <= MaxSpeedMmPerMin)) {
        result.error = true;
        result.messages << tr("Недопустимое значение скорости нагружения: %1 мм/мин").arg(speed, 0, 'g');
    }
    return result;
}

// The unit and the single-shot store timer are left as they are; stopUnits() is the method that
// halts those.
void KinematicLoadingOperation::reset()
{
    m_scanTimer->stop();
    m_targetHitCount = 0;
}

int KinematicLoadingOperation::pollPeriodMs() const
{
    const InstrumentConfig *config = processVariables() ? processVariables()->instrumentConfig() : nullptr;
    return config ? config->pollPeriodPort : DefaultPollPeriodMs;
}

// Nothing is connected per run: the constructor wires both timers once, and starting or stopping
// them is what switches the handlers on and off.
void KinematicLoadingOperation::connectSlots() {}

void KinematicLoadingOperation::disconnectSlots() {}

bool KinematicLoadingOperation::begin()
{
    LoadFrame *driven = unit();
    if (!driven)
        return false;
    // A loading with a point of its own to begin with stores it, unless the
    // loading resumes the curve of an earlier run: that one goes on from the
    // unit's real values.
    if (!logger()->continuesEarlierRows())
        storeInitialPoint();
    const int poll = pollPeriodMs();
    // With the default period the single shot fires 1000 + 3000 = 4000 ms after the start.
    m_storeTimer->start(poll + StoreDelayMs);
    // Hits left over from an earlier run must not count towards the end of this one.
    m_targetHitCount = 0;
    m_scanTimer->start(poll);
    // The unit is unlocked first, and a refused unlock means that no motion command is sent.
    const bool moving = driven->unlock() && driven->moveDown(m_model->loadingSpeed());
    if (moving)
        logger()->info(tr("Кинематическое нагружение..."));
    return moving;
}

// The timers stop before the unit does, so that no scan is started on a unit being halted. Having
// no unit counts as stopped.
bool KinematicLoadingOperation::stopUnits()
{
    m_storeTimer->stop();
    m_scanTimer->stop();
    LoadFrame *driven = unit();
    return driven ? driven->stop() : true;
}

void KinematicLoadingOperation::onScanTimeout()
{
    // A scan that stores nothing leaves the hit count alone: it neither confirms the target nor
    // breaks the run of hits, as the curve's last point is still the old one.
    if (storeDataPoint()) {
        LoadFrame *driven = unit();
        // Overload is tested before the target, so a scan on which both hold fails the run instead
        // of ending it normally.
        if (driven && driven->isOverloaded()) {
            qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << "force above the maximum";
            failOnOverload(driven);
        } else if (targetDeformReached()) {
            ++m_targetHitCount;
            // With a criterion count of 3, the scans hit, hit, miss, hit, hit, hit end the loading
            // on the sixth: the miss sets the count back to 0.
            if (m_targetHitCount >= SettingsManager::instance().maxCritetionCount()) {
                logger()->info(tr("Целевая деформация достигнута"));
                stop();
            }
        } else {
            m_targetHitCount = 0;
        }
    }
    // The drainage check runs on each scan, including one that stored no point.
    scanTimeout();
}

bool KinematicLoadingOperation::targetDeformReached() const
{
    // A series the logger lacks never meets the target.
    switch (m_model->deformUnit()) {
    case KinematicRowModel::Millimeters: {
        const ExperimentData *curve = deformCurve();
        if (!curve)
            return false;
        // An empty curve reads as zero deformation, so it meets only a target of zero or less.
        const double last = curve->isEmpty() ? 0.0 : curve->lastPoint().value;
        return last >= m_model->targetDeform().toMillimeters();
    }
    case KinematicRowModel::Percent: {
        const ExperimentData *curve = relativeDeformCurve();
        if (!curve)
            return false;
        const double last = curve->isEmpty() ? 0.0 : curve->lastPoint().value;
        return last >= m_model->targetDeformRelative();
    }
    default:
        return false;
    }
}

void KinematicLoadingOperation::scanTimeout()
{
    // The anisotropy pressure is read from the second column of the table's first row on each
    // scan, so an edit during the run takes effect. A cell that does not convert to a number gives
    // 0.
    const double pa = m_maxPressureModel->data(m_maxPressureModel->index(0, 1), Qt::DisplayRole).toDouble();
    KinematicLoading::switchDrainage(*this, pa);
}

// Both Ignore and Anomalous hold the row back, but only Anomalous is logged and counted. The
// closing row skips the filter altogether and leaves the count untouched.
bool KinematicLoadingOperation::acceptPoint(const QString &watchedSeries, double currentMm)
{
    if (storesClosingRow())
        return true;
    const double speed = m_model->loadingSpeed().toMillimetersPerMinute();
    double last = 0.0;
    const KinematicLoading::Verdict verdict =
        KinematicLoading::judgePoint(logger()->curve(watchedSeries), currentMm, speed, m_anomalousPointCount, &last);
    if (verdict == KinematicLoading::Anomalous)
        qDebug().noquote() << tracePrefix(Q_FUNC_INFO)
                           << QStringLiteral("anomalous point found: lastPoint=%1 currPoint=%2 maxDiffDeform=%3")
                                  .arg(last)
                                  .arg(currentMm)
                                  .arg(AnomalousJumpFactor * speed);
    if (verdict != KinematicLoading::Store)
        holdRowBack();
    return verdict == KinematicLoading::Store;
}

// ---- shared parts

KinematicLoading::Verdict KinematicLoading::judgePoint(const ExperimentData *watched, double currentMm,
                                                       double speedMmPerMin, int &anomalousCount, double *lastMm)
{
    if (!watched)
        return Ignore;
    // An empty series is measured from 0 mm. Its first point is exempt from the minimum step
    // below, but not from the jump test.
    const double last = watched->isEmpty() ? 0.0 : watched->lastPoint().value;
    if (lastMm)
        *lastMm = last;
    const double d = std::abs(currentMm - last);
    const SettingsManager &settings = SettingsManager::instance();
    if (!watched->isEmpty() && d < settings.diffStepDeformKinematic())
        return Ignore;
    // At 0.2 mm/min the limit is 4 × 0.2 = 0.8 mm: after a last point of 1.0 mm, 1.5 mm is stored
    // and 1.9 mm is anomalous. The count lets the filter give way to a lasting shift: with a
    // criterion count of 3, six anomalous points are held back and the seventh is stored, since 6
    // > 3 + 2.
    if (KinematicLoadingOperation::AnomalousJumpFactor * speedMmPerMin > d
        || anomalousCount > settings.maxCritetionCount() + 2) {
        anomalousCount = 0;
        return Store;
    }
    ++anomalousCount;
    return Anomalous;
}

// The VPD key wins whenever it is present, even if its value is not a number; the result is then
// 0, with no fallback to the VFS key. A missing description also gives 0.
double KinematicLoading::saturationPorePressure(const ProcessVariables *pv)
{
    const QJsonObject experiment = pv && pv->experimentDescription
                                       ? pv->experimentDescription->value(QStringLiteral("experiment")).toObject()
                                       : QJsonObject();
    const QString key = experiment.contains(QStringLiteral("VPD_porePressure_kPa"))
                            ? QStringLiteral("VPD_porePressure_kPa")
                            : QStringLiteral("VFS_porePressure_kPa");
    return experiment.value(key).toDouble(0.0);
}

bool KinematicLoading::switchDrainage(AbstractOperation &operation, double anisotropyKpa)
{
    if (!operation.drainageSwitching.enabled || operation.drainageSwitching.done)
        return false;
    const ProcessVariables *pv = operation.processVariables();
    if (!pv)
        return false;
    const double u0 = saturationPorePressure(pv);
    const double u1 = operation.logger()->lastValue(QStringLiteral("PorePressure"));
    // With pa = 100, a saturation pressure of 300 and a last pore pressure of 320 kPa, the
    // vertical pressure must exceed 100 + 320 - 300 = 120 kPa. The negated comparison also turns
    // away a value that is not a number.
    if (!(pv->verticalPressure().toKilopascals() > anisotropyKpa + u1 - u0))
        return false;
    Volumeter *pore = AbstractOperation::unitsOf(pv).poreVolumeter;
    const Pressure porePressure = pv->porePressure();
    // A refused command is tried again on the next call, message and all.
    if (pore && pore->setPressure(porePressure)) {
        operation.drainageSwitching.done = true;
        operation.logger()->info(
            QCoreApplication::translate("KinematicLoadingOperation",
                                        "Достигнуто давление анизотропии, дренирование включено, Поровое давление = %1кПа")
                .arg(porePressure.toKilopascals(), 0, 'g'));
    }
    // True reports the pressure condition alone: it is returned as well when there is no pore
    // volumeter or the command was refused.
    return true;
}
