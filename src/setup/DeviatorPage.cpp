#include "DeviatorPage.h"

DeviatorPage::DeviatorPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(tr("Девиатор"));
    setCommitPage(true);
}

int DeviatorPage::nextId() const
{
    return -1;
}
