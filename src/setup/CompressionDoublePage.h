#pragma once

#include <QWizardPage>

class QJsonObject;

// The page of the double-compression loading, the last of its route. It holds
// its title only and writes nothing yet.
class CompressionDoublePage : public QWizardPage
{
    Q_OBJECT

public:
    CompressionDoublePage(QJsonObject *json, QWidget *parent);

    int nextId() const override;

private:
    QJsonObject *m_json;
};
