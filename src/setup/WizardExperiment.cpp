/*
 * Builds the experiment wizard: the constructor registers the pages under their ids, starts at the
 * specimen page and guards the boxes against the wheel. From then on the route comes from the
 * pages' own nextId(), whose result has to be an id registered here or -1.
 */
#include "WizardExperiment.h"

#include "CompressionDoublePage.h"
#include "DeviatorPage.h"
#include "SpecimenPage.h"
#include "TypeTriaxialExperimentPage.h"
#include "WheelGuard.h"
#include "WizardPageId.h"
#include "WizardPages.h"

#include <QDebug>

WizardExperiment::WizardExperiment(QJsonObject *json, QWidget *parent)
    : QWizard(parent)
{
    using namespace WizardPageId;
    // setPage() makes the wizard the page's owner, whatever parent the page was built with.
    setPage(WizardPageId::Specimen, new SpecimenPage(json, parent));
    setPage(TypeTriaxial, new TypeTriaxialExperimentPage(json, parent));
    setPage(CheckVfs, new CheckVFSPage(json, parent));
    setPage(Close, new ClosePage(parent));
    setPage(CheckVpd, new CheckVPDPage(json, parent));
    setPage(CheckConsolidation, new CheckConsolidationPage(json, parent));
    setPage(Consolidation, new ConsolidationPage(json, parent));
    setPage(CompressionDouble, new CompressionDoublePage(json, parent));
    setPage(CompressionDoubleFrost, new CompressionDoubleFrostPage(json, parent));
    setPage(CompressionRelaxation, new CompressionRelaxationPage(json, parent));
    setPage(ShearKinematic, new ShearKinematicPage(json, parent));
    setPage(ShearStatic, new ShearStaticPage(json, parent));
    setPage(TriaxialRocky, new TriaxialRockyExperimentPage(json, parent));
    setPage(Deviator, new DeviatorPage(json, parent));
    setStartId(WizardPageId::Specimen);
    // Comes last, since install() reaches only the boxes that exist when it runs.
    WheelGuard::install(this);
}

WizardExperiment::~WizardExperiment()
{
    qDebug() << Q_FUNC_INFO;
}
