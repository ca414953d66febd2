#pragma once

// Uniform handles on the step tables and the one-row parameter tables, so that
// one test table can run the same check over every model. A step's fields are
// read and written by name, in SI base units (pascals, metres, seconds, m/s).

#include "StepCells.h"

#include <QAbstractItemModel>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

class AbstractSteppedModel;

using Record = QMap<QString, double>;

struct StepTableRig
{
    QString name;
    std::shared_ptr<QAbstractItemModel> model;
    // Null for the one-row tables.
    AbstractSteppedModel *stepped = nullptr;
    // The fields of a row by name (the one-row kinematic tables: their getters;
    // the whole-test limits: none).
    std::function<Record(int row)> record;
    // setStep with the default step changed by the given fields.
    std::function<void(const QModelIndex &index, const Record &fields)> setRecordAt;
    void setRecord(int row, const Record &fields) const { setRecordAt(model->index(row, 0), fields); }
    // The same through the setStep taking a row, where a table has one.
    std::function<void(int row, const Record &fields)> setRecordByRow;
    // addStep with the default step changed by the given fields; returns the new count.
    std::function<int(const Record &fields)> addRecord;
    std::function<int()> count;
    // The default step's fields.
    Record defaults;
    // The criterion column, -1 when the table has none.
    int criterionColumn = -1;
    // A field that tells rows apart in the edit tests.
    QString markField;

    int rows() const { return count ? count() : 1; }
    // Appends default rows (through insertStep) until the table has n rows.
    void fill(int n) const;
    // Rows 0..n-1, each told apart by markField = (i + 1) * 1000.
    void fillMarked(int n) const;
    Record marked(int seed) const;
};

// "loading" (a static compression table), "shear", "deviator", "pressurise",
// "saturation", "consolidation", "consolidationAlt", "deform", "relaxation",
// "advancedKinematic", "kinematic", "pressurised", "maxDeform", "maxPressure".
// The two pressure tables have a cell maximum of 1500 kPa and a pore maximum
// of 1000 kPa.
StepTableRig makeRig(const QString &name);

// The eight step tables and every model.
QStringList stepTableNames();
QStringList allTableNames();

// Units for the test tables.
inline double kPa(double v) { return v * 1e3; }
inline double mm(double v) { return v / 1e3; }
inline double mmPerMin(double v) { return v * 0.001 / 60.0; }
inline double minutes(double v) { return v * 60.0; }
inline double hours(double v) { return v * 3600.0; }

// Equal records, reals within rounding.
bool sameRecord(const Record &a, const Record &b, QString *difference);
// Equal cell values: weighted values, numbers within rounding, times by value.
bool sameCell(const QVariant &a, const QVariant &b);
QString describeCell(const QVariant &v);
