#pragma once

#include <QList>
#include <QMap>
#include <QWizardPage>

class QComboBox;
class QJsonObject;
class QLabel;
class QRadioButton;

// The deviator loading page, the last of the triaxial route: how the deviator
// stage loads the specimen, written whole as "experiment"."deviator".
class DeviatorPage : public QWizardPage
{
    Q_OBJECT

public:
    DeviatorPage(QJsonObject *json, QWidget *parent);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    void showStepControls(bool shown);

    // Per soil class: the factors of the first, the second to sixth and the
    // seventh vertical-pressure step.
    QMap<QString, QList<double>> m_stepFactors;
    QLabel *m_prompt;
    QLabel *m_stepLabel;
    QRadioButton *m_kinematic;
    QRadioButton *m_static;
    QRadioButton *m_kinematicUnloading;
    QComboBox *m_soilClassBox;
    QJsonObject *m_json;
};
