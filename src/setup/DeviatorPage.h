#pragma once

#include <QWizardPage>

class QJsonObject;

// The deviator loading page, the last of the triaxial route. It holds its
// title only and writes nothing yet.
class DeviatorPage : public QWizardPage
{
    Q_OBJECT

public:
    DeviatorPage(QJsonObject *json, QWidget *parent);

    int nextId() const override;

private:
    QJsonObject *m_json;
};
