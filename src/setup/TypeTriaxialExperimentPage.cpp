#include "TypeTriaxialExperimentPage.h"

#include <QVBoxLayout>

#include "WizardPageId.h"

TypeTriaxialExperimentPage::TypeTriaxialExperimentPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    // An empty page would have the wizard centre its title.
    (new QVBoxLayout(this))->addStretch();
    setTitle(tr("Параметры трёхосного эксперимента"));
}

int TypeTriaxialExperimentPage::nextId() const
{
    return WizardPageId::Deviator;
}
