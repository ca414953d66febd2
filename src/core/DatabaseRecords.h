#pragma once

// The records the program shares with the specimen database module: a
// specimen is cut from a monolith, taken from a borehole at a site object,
// and each record holds the record of the level above it by value. They
// cross the module boundary, so both sides build them from this header.

#include <QDateTime>
#include <QString>

class TBaseRecordObject
{
public:
    TBaseRecordObject() = default;
    virtual ~TBaseRecordObject() = default;

    int id = -1;
    QString name;
    QString address;
};

class TBaseRecordBorehole
{
public:
    TBaseRecordBorehole() = default;
    virtual ~TBaseRecordBorehole() = default;

    int id = -1;
    QString name;
    QString note;
    TBaseRecordObject object;
};

class TBaseRecordMonolith
{
public:
    TBaseRecordMonolith() = default;
    virtual ~TBaseRecordMonolith() = default;

    int id = -1;
    QString name;
    QString note;
    double depth = 0; // m
    QString description;
    int soilType = 0; // index into the soil-type list
    double naturalPressure = 0; // kPa
    double properties[30] = {};
    TBaseRecordBorehole borehole;
};

class TBaseRecordSpecimen
{
public:
    TBaseRecordSpecimen() { Clear(); }
    virtual ~TBaseRecordSpecimen() = default;

    // Resets the specimen's own fields; the monolith stays.
    virtual void Clear()
    {
        id = -1;
        number = 0;
        height = 0;
        diameter = 0;
        note.clear();
        dateTime = QDateTime::currentDateTime();
        mass = 0;
        for (double &value : properties)
            value = 0;
        density = 0;
        for (double &value : moreProperties)
            value = 0;
    }

    int id;
    int number;
    double height; // m
    double diameter; // m
    QString note;
    QDateTime dateTime;
    double mass;
    TBaseRecordMonolith monolith;
    double properties[12];
    double density; // g/cm³
    double moreProperties[17];
};

struct TImportExperimentRecord
{
    int specimenId = -1;
    QString text;
    QDateTime dateTime;
    QString source;
    QString operatorName;
    QString note;
    int kind = 0;
    double value = -1.0;
};
