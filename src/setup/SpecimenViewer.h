#pragma once

#include <QDialog>
#include <QStringList>

class Specimen;

namespace Ui {
class SpecimenViewer;
}

// A modeless window on the specimen of a running experiment: laboratory
// number, height, diameter and volume at the start and now with their
// changes, natural pressure, K0, soil and frozen state. It also shows the
// load frame's coefficient of lateral expansion for the specimen's triaxial
// type (which multiplies the live deviator pressure), lets the operator
// store another one in the instrument's configuration, and, with
// "enableServiceMode" set in the settings, correct the current height and
// diameter of the specimen itself.
//
// The specimen is the experiment's own and is not owned; the view that opens
// the viewer closes it when the view goes, so the specimen outlives it.
class SpecimenViewer : public QDialog
{
    Q_OBJECT

public:
    SpecimenViewer(const QString &instrumentName, QWidget *parent);
    ~SpecimenViewer() override;

    // A modeless viewer of the specimen, deleted when closed and closed when
    // `owner` (the panel) goes, so it never outlives the specimen.
    static SpecimenViewer *showFor(QObject *owner, const QString &instrumentName, Specimen *specimen,
                                   const QString &unitName);

    // Shows the specimen; unitName names the unit whose configuration holds
    // the coefficients ("loadFrame", or "shearDevice" for the second
    // specimen of a double frame).
    void setSpecimen(Specimen *specimen, const QString &unitName);

private slots:
    void on_btnSpecimenUpdate_clicked();
    void calculateDifferenceValues();
    void on_btnMultCDdeform_clicked();
    void setMultiplicatorVisible();
    void on_btnMultNNprochn_clicked();
    void on_btnMultCNprochn_clicked();
    void on_btnMultCDprochn_clicked();

private:
    void storeCoefficient(int triaxialType);

    QStringList m_states;
    Specimen *m_specimen = nullptr;
    Ui::SpecimenViewer *ui;
    QString m_instrumentName;
    QString m_unitName;
};
