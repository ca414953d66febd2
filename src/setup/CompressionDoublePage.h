#pragma once

#include <QWizardPage>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QJsonObject;
class QLabel;
class QRadioButton;

// The double-compression page of thawed soils, the last of its route: it
// proposes the first-step pressure and the stabilisation time from the soil
// and its state indices and computes the natural and building pressure less
// the pore pressure. Finish writes four top-level keys.
class CompressionDoublePage : public QWizardPage
{
    Q_OBJECT

public:
    CompressionDoublePage(QJsonObject *json, QWidget *parent);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    // Sets the Pe + P3 box: natural plus building pressure less the pore
    // pressure, in kPa.
    void calcPressurePe(double porePressure);
    // Sets the stabilisation time from the soil and the plasticity index.
    void calcTimeStabilization();
    // Shows the group box of the checked mode.
    void onModeChanged();

private:
    void onSoilChanged(int index);
    void proposeVoidRatio(const QString &range);
    void selectVoidRatioRange(double e);
    void proposeLiquidityIndex(const QString &range);
    void selectLiquidityIndexRange(double il);

    QJsonObject *m_json;
    QLabel *m_introduction;
    QRadioButton *rbtnSimpleCompression;
    QRadioButton *rbtnSubsidence;
    QRadioButton *rbtnSwelling;
    QDoubleSpinBox *m_plasticityIndex;
    QComboBox *m_soil;
    QComboBox *m_voidRatioRange;
    QDoubleSpinBox *m_voidRatio;
    QDoubleSpinBox *m_firstStepPressure;
    QDoubleSpinBox *m_liquidityIndex;
    QComboBox *m_liquidityIndexRange;
    QDoubleSpinBox *m_porePressure;
    QDoubleSpinBox *m_pressurePe;
    QDoubleSpinBox *m_stabilisationTime;
    QGroupBox *m_compressionGroup;
    QGroupBox *m_subsidenceGroup;
    QGroupBox *m_swellingGroup;
    QLabel *m_voidRatioLabel;
    QLabel *m_liquidityIndexLabel;
    QLabel *m_plasticityIndexLabel;
};
