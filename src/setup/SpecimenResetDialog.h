#pragma once

#include <QDialog>
#include <QJsonObject>

class QHBoxLayout;
class Specimen;

// Asks for a new specimen: the source menu first, then the database view or
// the manual editor in its place. The receiver of specimenSelected owns the
// specimen and closes the dialog.
class SpecimenResetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SpecimenResetDialog(QWidget *parent);

    void setExperimentType(int type) { m_experimentType = type; }

signals:
    void specimenSelected(Specimen *specimen);

private slots:
    void onSourceSelected(int source);
    void onSpecimenSelected(Specimen *specimen);

private:
    QHBoxLayout *m_layout;
    int m_experimentType = 0;
    // The set-up object of a manual editor; it outlives the editor.
    QJsonObject m_editorJson;
};
