#pragma once

#include <QWizardPage>

class QJsonObject;

// The triaxial test-type page: the soil, the test type and the stage scheme of
// the automatic triaxial test. It holds its title only and writes nothing yet;
// its next page is the deviator page.
class TypeTriaxialExperimentPage : public QWizardPage
{
    Q_OBJECT

public:
    TypeTriaxialExperimentPage(QJsonObject *json, QWidget *parent);

    int nextId() const override;

private:
    QJsonObject *m_json;
};
