/*
 * Turns the cell volume counted over the run into the specimen's deformation. begin() only relays
 * the previous operation's data as a successful result, while saveResult() reads, reports and
 * writes the volume.
 */
#include "SaveResultOperation.h"

#include "Logger.h"
#include "ProcessVariables.h"
#include "SettingsManager.h"
#include "Specimen.h"

#include <QDebug>

SaveResultOperation::SaveResultOperation(ProcessVariables *processVariables, Logger *logger, QObject *parent)
    : AbstractOperation(processVariables, logger, parent)
{
}

void SaveResultOperation::nextStep()
{
    saveResult();
}

bool SaveResultOperation::begin()
{
    OperationResult result = OperationResult::success();
    result = result.setData(previousData());
    finish(result);
    return true;
}

void SaveResultOperation::saveResult()
{
    ProcessVariables *pv = processVariables();
    if (!pv)
        return;
    // Closing an open interval first keeps the volume free of its jump.
    if (pv->cellState().active)
        pv->endTransitionInterval();
    const Measurements::Volume dV = pv->cellVolume();
    logger()->info(tr("Объемная деформация образца: %1 см3").arg(dV.toCubicCentimeters(), 0, 'f', 2));
    // An invalid volume still gets its log line above, but leaves the specimen untouched.
    if (!dV.isValid())
        return;
    Specimen *specimen = pv->specimen();
    if (!specimen)
        return;
    // The program-wide setting picks which of the specimen's two ways of taking a volume change
    // applies. The height change must be read after this, as the next log line does.
    if (SettingsManager::instance().specimenChange())
        specimen->applyVolumeChange(dV);
    else
        specimen->applyVolumeChangeToHeight(dV);
    logger()->info(tr("Осевая деформация образца: %1 мм").arg(specimen->heightChange().toMillimeters(), 0, 'f', 3));
    qDebug().noquote() << tracePrefix(Q_FUNC_INFO) << " shrinking specimen...";
}
