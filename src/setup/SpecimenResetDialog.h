#pragma once

#include <QDialog>
#include <QJsonObject>
#include <memory>

class Specimen;

namespace Ui {
class SpecimenResetDialog;
}

// Asks for a new specimen: the source menu first, then the database view or
// the manual editor in its place. The receiver of specimenSelected owns the
// specimen and closes the dialog. Taller contents than the screen scroll.
class SpecimenResetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SpecimenResetDialog(QWidget *parent);
    ~SpecimenResetDialog() override;

    void setExperimentType(int type) { m_experimentType = type; }

signals:
    void specimenSelected(Specimen *specimen);

private slots:
    void onSourceSelected(int source);
    void onSpecimenSelected(Specimen *specimen);

private:
    std::unique_ptr<Ui::SpecimenResetDialog> m_ui;
    int m_experimentType = 0;
    // The set-up object of a manual editor; it outlives the editor.
    QJsonObject m_editorJson;
};
