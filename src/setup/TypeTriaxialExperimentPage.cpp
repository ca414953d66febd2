#include "TypeTriaxialExperimentPage.h"

#include "WizardPageId.h"

TypeTriaxialExperimentPage::TypeTriaxialExperimentPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(tr("Параметры трёхосного эксперимента"));
}

int TypeTriaxialExperimentPage::nextId() const
{
    return WizardPageId::Deviator;
}
