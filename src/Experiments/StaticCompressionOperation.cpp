/*
 * Supplies the quantities that stepped loading records during compression and leaves the stepping
 * itself to the base class. The base calls writeDataPoint() for a row and storeSummaryPoint() at a
 * step change; both fetch their values through the virtual reading(), so the variant for the
 * second unit replaces the source of the numbers and inherits the rest. The compression kind
 * affects only the mode word in the data row, not the loading.
 */
#include "StaticCompressionOperation.h"

#include "ExperimentData.h"
#include "Instrument.h"
#include "Logger.h"
#include "MaxDeformModel.h"
#include "ProcessVariables.h"
#include "TestClock.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// Indexed by CompressionKind::Kind.
const char *const CompressionKindTexts[CompressionKind::Count] = {
    QT_TRANSLATE_NOOP("QObject", "StaticCompression"),  QT_TRANSLATE_NOOP("QObject", "FrozenCompression"),
    QT_TRANSLATE_NOOP("QObject", "ThawedCompression"),  QT_TRANSLATE_NOOP("QObject", "RelaxedCompression"),
    QT_TRANSLATE_NOOP("QObject", "SoakedCompression"),  QT_TRANSLATE_NOOP("QObject", "SwellingCompression"),
};

const QString VerticalPressure = QStringLiteral("VerticalPressure");
const QString VerticalDeform = QStringLiteral("VerticalDeform");
const QString VerticalDeformRelative = QStringLiteral("VerticalDeformRelative");

} // namespace

// The table holds untranslated keys, and the translation is looked up at each call, so the word
// follows the translator installed at that moment.
QString CompressionKind::text(int kind)
{
    // An index of 6 or -1 would read outside the table.
    if (kind < 0 || kind >= Count)
        kind = Static;
    return QCoreApplication::translate("QObject", CompressionKindTexts[kind]);
}

QStringList CompressionKind::texts()
{
    QStringList list;
    for (int kind = 0; kind < Count; ++kind)
        list << text(kind);
    return list;
}

// ---- StaticCompressionOperation

StaticCompressionOperation::StaticCompressionOperation(ProcessVariables *processVariables, Logger *logger,
                                                       QObject *parent)
    : StaticCompressionOperation(unitsOf(processVariables).loadFrame, processVariables, logger, parent)
{
}

// The base gets the deformation series names here because its stabilisation test reads those same
// curves; they must stay the names storeReading() writes to.
StaticCompressionOperation::StaticCompressionOperation(LoadFrame *unit, ProcessVariables *processVariables,
                                                       Logger *logger, QObject *parent)
    : StaticLoadingOperation(unit, VerticalDeform, VerticalDeformRelative, processVariables, logger, parent)
    , m_model(new StaticCompressionModel(this))
{
}

SteppedLoadingModel *StaticCompressionOperation::model() const
{
    return m_model;
}

// An index outside the list is stored as Static, so text() and the data row agree on the kind.
void StaticCompressionOperation::setCompressionKind(int kind)
{
    m_compressionKind = (kind >= 0 && kind < CompressionKind::Count) ? kind : CompressionKind::Static;
}

StaticCompressionOperation::Reading StaticCompressionOperation::reading() const
{
    const ProcessVariables *pv = processVariables();
    return {pv->verticalPressure().toKilopascals(), pv->verticalDeform().toMillimeters(),
            pv->verticalDeformRelative()};
}

void StaticCompressionOperation::storeReading(const Reading &r, bool shearSeries)
{
    Logger *log = logger();
    // One time stamp serves all the series and the row, so a row's values can be matched by time.
    const QDateTime t = TestClock::now();
    log->addPoint(VerticalPressure, r.pressureKpa, t);
    log->addPoint(VerticalDeform, r.deformMm, t);
    log->addPoint(VerticalDeformRelative, r.deformRelative, t);
    // The shear series get zeros, which keeps them in step with the vertical ones in a test that
    // has no shear.
    if (shearSeries) {
        log->addPoint(QStringLiteral("ShearPressure"), 0.0, t);
        log->addPoint(QStringLiteral("ShearDeform"), 0.0, t);
        log->addPoint(QStringLiteral("ShearDeformRelative"), 0.0, t);
    }
    log->writeDataRow(log->elapsedTime(t).toMinutes(), CompressionKind::text(m_compressionKind), currentStep());
}

void StaticCompressionOperation::writeDataPoint()
{
    storeReading(reading(), true);
}

void StaticCompressionOperation::storeSummaryPoint()
{
    // The reading is taken once, so the three summary values belong together.
    const Reading r = reading();
    writeSummaryPoint(QStringLiteral("Vertical"), r.pressureKpa, r.deformMm, r.deformRelative);
}

// ---- ShearDeviceStaticCompressionOperation

ShearDeviceStaticCompressionOperation::ShearDeviceStaticCompressionOperation(ProcessVariables *processVariables,
                                                                             Logger *logger, QObject *parent)
    : StaticCompressionOperation(unitsOf(processVariables).shearDevice, processVariables, logger, parent)
{
}

// The second unit's shear channels act as its vertical ones, and the relative deformation is the
// one referred to the height.
StaticCompressionOperation::Reading ShearDeviceStaticCompressionOperation::reading() const
{
    const ProcessVariables *pv = processVariables();
    return {pv->shearPressure().toKilopascals(), pv->shearDeform().toMillimeters(),
            pv->shearDeformRelativeToHeight()};
}

void ShearDeviceStaticCompressionOperation::writeDataPoint()
{
    // No zeros for the shear series here: the shear channels carry this specimen's real load.
    storeReading(reading(), false);
}
