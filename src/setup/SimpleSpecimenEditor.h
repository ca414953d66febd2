#pragma once

#include <QStringList>
#include <QWidget>

class QJsonObject;
class Specimen;

namespace Ui {
class SimpleSpecimenEditor;
}

// The page on which the operator enters the specimen of a new test. It
// finishes one of two ways, and either way emits specimenSelected with a new
// Specimen (the receiver owns it) and the set-up object it was given:
// - "Пользовательский ввод…" builds the specimen from the form at once;
// - "Автоматический расчёт…" first runs the experiment wizard over the set-up
//   object, which starts from the lab number, size and pressures entered
//   here, and builds the specimen from what the wizard wrote, with the soil
//   name chosen here. A cancelled wizard empties the set-up object and emits
//   nothing; the page stays.
//
// The set-up object is not owned and must outlive the page and the receivers
// of specimenSelected. Creators call, in this order: the constructor,
// setInstrumentType, setExperimentType, and setRestoreMode(true) when a test
// is resumed; for the second specimen of a double test the constructor,
// setExperimentType, setSecondSpecimenMode and, when resuming,
// setRestoreMode(true).
class SimpleSpecimenEditor : public QWidget
{
    Q_OBJECT

public:
    // Index of cmbExperimentType: the specimen template of a kind of test.
    enum Template { Compression = 0, Triaxial = 1, Shear = 2, OtherTemplate = 3 };

    SimpleSpecimenEditor(QJsonObject *json, QWidget *parent);
    ~SimpleSpecimenEditor() override;

    // The instrument model (0 to 13); used the next time the template's
    // default dimensions are applied.
    void setInstrumentType(int instrumentType);
    // Selects the template of the type code and applies its default
    // dimensions; code 21 (frozen soil) also selects the state "Мёрзлый".
    void setExperimentType(int experimentType);
    // Shows the first specimen of a double test, read-only, beside the form;
    // the second specimen is then the form's, whatever the set-up object holds
    // of the first (unless this editor's own wizard wrote it).
    void setSecondSpecimenMode(Specimen *firstSpecimen);
    // Asks for the specimen again after a restore without one.
    void setRestoreMode(bool restoreMode);

    // The template of a type code: compression for 17 to 31, triaxial for 33
    // to 63, shear from 65, "Другой" for the rest.
    static Template templateOf(int experimentType);

signals:
    void specimenSelected(Specimen *specimen, QJsonObject *jExp);

public slots:
    // Builds the specimen from the set-up object when it says
    // "masterTemplate" "YES", else from the form, and emits specimenSelected.
    void hugeReadyClicked(QJsonObject *json);

private slots:
    void on_btnHugeReady_clicked();
    void on_cmbExperimentType_currentIndexChanged(int index);
    void on_btnHugeReady_2_clicked();

private:
    void applyDefaultDimensions(int templateKind);
    QString experimentTypeName() const;
    // Whether the set-up object says the wizard set the test up.
    static bool fromWizard(const QJsonObject &json);
    // The set-up object names no soil: the specimen built from it gets
    // `soilType` (-1: none).
    void fillFromJson(Specimen *specimen, const QJsonObject &json, int soilType) const;
    void fillFromForm(Specimen *specimen) const;
    void emitSpecimen(bool fromJson, QJsonObject *json, int soilType = -1);

    QStringList m_templates;
    QStringList m_states;
    QJsonObject *m_json;
    int m_instrumentType = 0;
    bool m_restoreMode = false;
    bool m_secondSpecimenMode = false;
    Ui::SimpleSpecimenEditor *ui;
    int m_experimentType = -1;
};
