#pragma once

// The instrument models and the chamber types: the two closed sets of codes
// an instrument's record stores ("instrumentType" and "triaxialChamberType" in
// "settings.ini"). The numbers never change.

#include <QObject>
#include <QString>

namespace InstrumentCodes {
Q_NAMESPACE

// The model of an instrument: its units and the capacity of its load frame.
enum class InstrumentModel {
    Frame1t = 0,
    Frame1tOneVolumeter = 1,
    FrameTwoVolumeters = 2,
    Shear1t = 3,
    Shear1tSecondVariant = 4,
    // The shear channel drives a second load frame.
    DoubleFrame = 5,
    Shear1tTwoVolumeters = 6,
    Shear5t = 7,
    Frame5t = 8,
    Frame5tOneVolumeter = 9,
    Frame5tTwoVolumeters = 10,
    Frame10tTwoVolumeters = 11,
    Frame25t = 12,
    Frame25tVolumeters = 13,
};
Q_ENUM_NS(InstrumentModel)

// The working chamber of an instrument.
enum class ChamberType {
    // Triaxial chamber whose piston enters the cell.
    TypeA = 0,
    // Triaxial chamber in which the specimen's own change of volume is measured.
    TypeB = 1,
    // No triaxial chamber: an odometer.
    Odometer = 2,
};
Q_ENUM_NS(ChamberType)

// Which triaxial panel a model runs.
enum class TriaxialFrame { None, Soil, Rock };
Q_ENUM_NS(TriaxialFrame)

} // namespace InstrumentCodes

// What the experiment menu offers a model beside the compression tests every
// model runs (bits of InstrumentModelInfo::menu).
enum MenuOffer : unsigned {
    OffersCompressionOnly = 0,
    // The automatic triaxial test, under its heading.
    OffersTriaxial = 1,
    // The rock triaxial test.
    OffersRock = 2,
    // The shear tests, under their heading.
    OffersShear = 4,
    // The second variant's shear tests, under the shear heading.
    OffersShearSecondVariant = 8,
    // The double compression buttons picture the double frame.
    OffersDoubleFrame = 16,
};

using InstrumentCodes::ChamberType;
using InstrumentCodes::InstrumentModel;
using InstrumentCodes::TriaxialFrame;

// Everything the program knows about one model, in one row.
struct InstrumentModelInfo
{
    InstrumentModel model;
    // The caption of the model list (settings dialog, instrument tiles).
    const char *caption;
    // The picture of its instrument tile.
    const char *picture;
    TriaxialFrame triaxial;
    // Triaxial specimen size in mm a new specimen gets; NaN where the model
    // runs no triaxial test.
    double triaxialHeight;
    double triaxialDiameter;
    // What its experiment menu offers (MenuOffer bits).
    unsigned menu;
    // The capacity of its load frame (and of its second loading unit, the
    // shear carriage or the second frame), tonnes.
    double capacityTonnes;
};

// The row of a code; null for a code that is no model.
const InstrumentModelInfo *instrumentModelInfo(int code);
const InstrumentModelInfo &instrumentModelInfo(InstrumentModel model);
// The number of models; their codes run from 0 up.
int instrumentModelCount();
// The caption of a code; empty for a code that is no model.
QString instrumentModelCaption(int code);

// The caption of a chamber type code (the chamber-type box of the settings
// dialog); empty for a code that is no chamber type.
QString chamberTypeCaption(int code);
// The number of chamber types; their codes run from 0 up.
int chamberTypeCount();
