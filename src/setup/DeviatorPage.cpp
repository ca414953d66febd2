#include "DeviatorPage.h"

#include <QVBoxLayout>

DeviatorPage::DeviatorPage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    // An empty page would have the wizard centre its title.
    (new QVBoxLayout(this))->addStretch();
    setTitle(tr("Девиатор"));
    setCommitPage(true);
}

int DeviatorPage::nextId() const
{
    return -1;
}
