#include "CompressionDoublePage.h"

CompressionDoublePage::CompressionDoublePage(QJsonObject *json, QWidget *parent)
    : QWizardPage(parent)
    , m_json(json)
{
    setTitle(tr("Параметры компрессионного эксперимента"));
    setCommitPage(true);
}

int CompressionDoublePage::nextId() const
{
    return -1;
}
