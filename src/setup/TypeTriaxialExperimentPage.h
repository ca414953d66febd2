#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QWizardPage>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QRadioButton;

// The triaxial test-type page: the soil, the test type and the stage scheme of
// the automatic triaxial test. On Next it rebuilds the triaxial keys of
// "experiment" from scratch; its next page is the deviator page.
class TypeTriaxialExperimentPage : public QWizardPage
{
    Q_OBJECT

public:
    // More saturation steps than a test can hold: Next refuses such numbers.
    static constexpr int MaxSaturationSteps = 300;

    TypeTriaxialExperimentPage(QJsonObject *json, QWidget *parent);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

private:
    void showConsolidationLevel(bool shown);
    void onSaturationClassChanged(const QString &saturationClass);

    QJsonObject *m_json;
    QLabel *m_introduction;
    // Per soil group: minimum, middle and maximum effective consolidation
    // pressure in MPa, and K0.
    QMap<QString, QList<double>> m_soilGroups;
    // Per consistency: the cell-pressure step of the saturation stage in kPa,
    // and the last chosen name under "selected".
    QJsonObject m_consistency;
    QComboBox *m_consistencyBox;
    QComboBox *m_saturationClassBox;
    QComboBox *m_soilGroupBox;
    QComboBox *m_consolidationLevelBox;
    QLabel *m_consolidationLevelLabel;
    QDoubleSpinBox *m_srBox;
    QDoubleSpinBox *m_k0Box;
    QRadioButton *m_uu;
    QRadioButton *m_cu;
    QRadioButton *m_cdStrength;
    QRadioButton *m_cdDeformation;
};
