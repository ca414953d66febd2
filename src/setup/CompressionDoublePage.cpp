#include "CompressionDoublePage.h"

#include <QVBoxLayout>

CompressionDoublePage::CompressionDoublePage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    // An empty page would have the wizard centre its title.
    (new QVBoxLayout(this))->addStretch();
    setTitle(tr("Параметры компрессионного эксперимента"));
    setCommitPage(true);
}

int CompressionDoublePage::nextId() const
{
    return -1;
}
