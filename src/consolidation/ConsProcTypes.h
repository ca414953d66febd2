#pragma once

// The value records of the consolidation calculation: one point, the user's
// choices, the recognition parameters, the internal working values of both
// methods and their results. Times are in minutes, heights in centimetres,
// deformations relative.

#include <QList>
#include <QVector>

struct ConsProcRecord
{
    int n = 0;         // point number; numbered from 1 when read back
    double eps = 0.0;  // relative deformation
    double tMin = 0.0; // minutes
};

// How the bounds of a straight stretch are found. Stored in files by number.
enum ConsProcLimitType { LimitAuto = 0, LimitUserPoints = 1, LimitWholeCurve = 2 };

// How a line is drawn through its stretch. Stored in files by number; any
// other number draws through the two bound points.
enum ConsProcLineMethod { LineByTwoPoints = 0, LineLeastSquares = 1, LineRecognition = 2, LinePolynomial = 3 };

struct ConsProcHoughParams
{
    int phiCount = 100;
    int rhoCount = 10;
    double phiWidthExit = 0.01;
    double rhoWidthExit = 0.01; // kept for the windows; the recognition does not read it
    int iterLimit = 500;
};

struct ConsProcUserChoice
{
    int ABLimitValtype = 0;
    int C1LimitValtype = 0;
    int C2LimitValtype = 0;
    int ABMethod = 0;
    int C1Method = 0;
    int C2Method = 0;

    bool operator==(const ConsProcUserChoice &o) const
    {
        return ABLimitValtype == o.ABLimitValtype && C1LimitValtype == o.C1LimitValtype
               && C2LimitValtype == o.C2LimitValtype && ABMethod == o.ABMethod && C1Method == o.C1Method
               && C2Method == o.C2Method;
    }
};

// The internal values, in the order and under the names of the data file.
// Real: a double reset to 0; Index: a data index reset to -1 (none); Flag: a
// validity flag reset to false.
#define CONSPROC_INTERNAL_FIELDS(X)                                                                   \
    X(Real, MinEpsylon) X(Real, MaxEpsylon) X(Real, MinTimeMin) X(Real, MaxTimeMin)                   \
    X(Real, MinTimeMinSQRT) X(Real, MaxTimeMinSQRT) X(Real, MinTimeMinLog) X(Real, MaxTimeMinLog)     \
    X(Real, HalfEpsylon) X(Real, HalfTimeMinSQRT) X(Real, HalfTimeMinLog)                             \
    X(Index, Idx_HalfEpsylon) X(Index, Idx_HalfTimeMinSQRT) X(Index, Idx_HalfTimeMinLog)              \
    X(Real, Meth1ABLineP0_X) X(Real, Meth1ABLineP0_Y) X(Index, Meth1ABLineP0_Idx)                     \
    X(Real, Meth1ABLineP1_X) X(Real, Meth1ABLineP1_Y) X(Index, Meth1ABLineP1_Idx)                     \
    X(Real, Meth1ABLineCoefKa) X(Real, Meth1ABLineCoefKb) X(Flag, Meth1ABLineCoefValid)               \
    X(Real, Meth1ACLineCoefKa) X(Real, Meth1ACLineCoefKb) X(Flag, Meth1ACLineCoefValid)               \
    X(Real, Meth1Epsylon50) X(Real, Meth1TimeMin50) X(Flag, Meth1Epsylon50Valid)                      \
    X(Flag, Meth1TimeMin50Valid)                                                                      \
    X(Real, Meth1Epsylon90) X(Real, Meth1TimeMin90) X(Flag, Meth1Epsylon90Valid)                      \
    X(Flag, Meth1TimeMin90Valid)                                                                      \
    X(Real, Meth1Epsylon100) X(Real, Meth1TimeMin100) X(Flag, Meth1Epsylon100Valid)                   \
    X(Flag, Meth1TimeMin100Valid)                                                                     \
    X(Real, Meth2D0) X(Flag, Meth2D0Valid)                                                            \
    X(Real, Meth2Epsylon100) X(Real, Meth2TimeMin100) X(Flag, Meth2Epsylon100Valid)                   \
    X(Flag, Meth2TimeMin100Valid)                                                                     \
    X(Real, Meth2Epsylon50) X(Real, Meth2TimeMin50) X(Flag, Meth2Epsylon50Valid)                      \
    X(Flag, Meth2TimeMin50Valid)                                                                      \
    X(Real, Meth2C1LineP0_X) X(Real, Meth2C1LineP0_Y) X(Index, Meth2C1LineP0_Idx)                     \
    X(Real, Meth2C1LineP1_X) X(Real, Meth2C1LineP1_Y) X(Index, Meth2C1LineP1_Idx)                     \
    X(Real, Meth2C2LineP0_X) X(Real, Meth2C2LineP0_Y) X(Index, Meth2C2LineP0_Idx)                     \
    X(Real, Meth2C2LineP1_X) X(Real, Meth2C2LineP1_Y) X(Index, Meth2C2LineP1_Idx)                     \
    X(Real, Meth2C1LineCoefKa) X(Real, Meth2C1LineCoefKb) X(Flag, Meth2C1LineCoefValid)               \
    X(Real, Meth2C2LineCoefKa) X(Real, Meth2C2LineCoefKb) X(Flag, Meth2C2LineCoefValid)

namespace ConsProcField {
using Real = double;
using Index = int;
using Flag = bool;
enum class Type { Real, Index, Flag };
} // namespace ConsProcField

struct InternalCalcData
{
#define CONSPROC_DECLARE_FIELD(type, name) ConsProcField::type name = ConsProcField::type(#type[0] == 'I' ? -1 : 0);
    CONSPROC_INTERNAL_FIELDS(CONSPROC_DECLARE_FIELD)
#undef CONSPROC_DECLARE_FIELD
};

// One entry per field of InternalCalcData, in file order: its name, its type
// and where it lives. The record resets from it and the data file writes and
// reads through it.
struct InternalCalcField
{
    const char *name;
    ConsProcField::Type type;
    double InternalCalcData::*real;
    int InternalCalcData::*index;
    bool InternalCalcData::*flag;
};
const QVector<InternalCalcField> &internalCalcFields();

struct Meth1Results
{
    bool published = false;
    double Cv = 0, t100 = 0, Epsylon100 = 0, t90 = 0, Epsylon90 = 0, t50 = 0, Epsylon50 = 0;
    bool CvValid = false, t100Valid = false, Epsylon100Valid = false, t90Valid = false, Epsylon90Valid = false,
         t50Valid = false, Epsylon50Valid = false;
};

struct Meth2Results
{
    bool published = false;
    double Cv = 0, Calpha = 0, t100 = 0, Epsylon100 = 0, t50 = 0, Epsylon50 = 0;
    bool CvValid = false, CalphaValid = false, t100Valid = false, Epsylon100Valid = false, t50Valid = false,
         Epsylon50Valid = false;
};
