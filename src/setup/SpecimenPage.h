#pragma once

#include <QWizardPage>

class QComboBox;
class QDoubleSpinBox;
class QJsonObject;
class QLabel;
class QLineEdit;
class QPushButton;

// The first page of the experiment wizard on every route: the specimen's
// name, its diameter and height chosen from lists the program remembers in
// the settings (and that the page can extend and prune), the soil class, the
// sampling depth, the density, the natural pressure computed from both (and
// editable) and the pressure of the planned building. Next writes
// "masterTemplate" and "specimen" into the set-up object; the type name in
// "experiment" decides the next page.
//
// Next stays on the page, without a message, while the diameter or the height
// is not a positive number: a specimen of no area would read every pressure as
// zero.
class SpecimenPage : public QWizardPage
{
    Q_OBJECT

public:
    SpecimenPage(QJsonObject *json, QWidget *parent);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    // A size text as a number: the text up to its first blank, commas taken
    // as decimal points; 0 for a text that is no number.
    static double sizeNumber(const QString &text);

protected:
    // Return and Enter normalise the size box that has the focus; the page
    // takes every key press that reaches it, so none presses a button.
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void calcGroundPressure(double h);
    void calcDeepSpecimen(double p);
    void changeGroundRo(double ro);

private:
    void prepTextDiameter();
    void prepTextHeight();
    void saveDiameters();
    void saveHeights();
    void removeDiameter();
    void removeHeight();

    QJsonObject *m_json;
    QLabel *m_introduction;
    QLineEdit *m_name;
    QComboBox *m_soilClass;
    QComboBox *m_diameter;
    QComboBox *m_height;
    QDoubleSpinBox *m_depth;
    QDoubleSpinBox *m_naturalPressure;
    QDoubleSpinBox *m_density;
    QDoubleSpinBox *m_buildingPressure;
};
