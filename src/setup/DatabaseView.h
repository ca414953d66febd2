#pragma once

#include <QWidget>

#include "DatabaseRecords.h"

class QJsonObject;
class QLabel;
class QVBoxLayout;
class Specimen;

// The page on which the database module shows its own browser: a waiting
// text first, the module's widget 50 ms later. A selectable view passes on
// the specimen the operator picks in the browser.
class DatabaseView : public QWidget
{
    Q_OBJECT

public:
    DatabaseView(bool selectable, QWidget *parent);

signals:
    // The specimen is the receiver's; a database specimen comes without a
    // set-up object (null).
    void specimenSelected(Specimen *specimen, QJsonObject *jExp);

private slots:
    void showDatabase();
    void onSpecimenSelected(TBaseRecordSpecimen rawSpecimen);

private:
    QVBoxLayout *m_layout;
    QLabel *m_splashLabel;
    bool m_selectable;
};
