#pragma once

#include <QWizard>

class QJsonObject;

// The modal wizard that prepares a new test. Its pages write the set-up
// object through the pointer they share (the wizard itself writes nothing);
// which pages follow the specimen page depends on the type name the specimen
// editor put into "experiment" before the run. Every run builds the pages
// afresh. Navigation is the toolkit's own, driven by the pages.
class WizardExperiment : public QWizard
{
    Q_OBJECT

public:
    // The set-up object is not owned. No page reads it while it is built.
    WizardExperiment(QJsonObject *json, QWidget *parent);
    ~WizardExperiment() override;
};
