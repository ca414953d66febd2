/*
 * Answers questions about stored model and chamber codes from two constant tables. The lookups
 * hand codeRow a table and the column that holds its enumerator, then pick a field from the row
 * found. A code from the settings may be unknown, so the lookups by integer return null, an empty
 * string or zero for it, while the lookup by enumerator relies on a complete table.
 */
#include "InstrumentModel.h"

#include "CodeTable.h"
#include "DriveTables.h"

#include <iterator>
#include <limits>

namespace {

// NaN compares unequal even to itself, so a missing specimen size has to be tested with a function
// such as std::isnan.
constexpr double None = std::numeric_limits<double>::quiet_NaN();

using M = InstrumentModel;
using T = TriaxialFrame;
// Only is 0 and has no bit to test for. The others combine: Tri | Rock is 1 | 2 = 3, and Tri |
// Shear is 1 | 4 = 5.
constexpr unsigned Only = OffersCompressionOnly;
constexpr unsigned Tri = OffersTriaxial;
constexpr unsigned Rock = OffersRock;
constexpr unsigned Shear = OffersShear;
constexpr unsigned ShearM1 = OffersShearSecondVariant;
constexpr unsigned Double = OffersDoubleFrame;

// clang-format off
const InstrumentModelInfo Models[] = {
    {M::Frame1t, "ROTVA Стенд 1 т (без волюмометров)", ":/icons/device_kl0_128.png", T::Soil, 76.0, 38.0, Only, 1.0},
    {M::Frame1tOneVolumeter, "ROTVA Стенд 1 т (один волюмометр)", ":/icons/device_medium.png", T::Soil, 76.0, 38.0, Tri, 1.0},
    {M::FrameTwoVolumeters, "ROTVA Стенд (два волюмометра)", ":/icons/device_medium.png", T::Soil, 76.0, 38.0, Tri, 1.0},
    {M::Shear1t, "ROTVA Стенд 1 т (сдвиговая каретка)", ":/icons/shear4.png", T::Soil, 76.0, 38.0, Shear, 1.0},
    {M::Shear1tSecondVariant, "ROTVA Стенд 1 т (сдвиговая каретка, второй вариант)", ":/icons/shear4.png",
     T::Soil, 76.0, 38.0, ShearM1, 1.0},
    {M::DoubleFrame, "ROTVA Стенд 1 т (двойная нагрузочная рама)", ":/icons/doubleFrame5.png", T::Soil, 76.0, 38.0, Double, 1.0},
    {M::Shear1tTwoVolumeters, "ROTVA Стенд 1 т (сдвиговая каретка и два волюмометра)", ":/icons/device_medium.png",
     T::Soil, 76.0, 38.0, Tri | Shear, 1.0},
    {M::Shear5t, "ROTVA Стенд 5 т (сдвиговая каретка)", ":/icons/device_medium.png", T::None, None, None, Shear, 5.0},
    {M::Frame5t, "ROTVA Стенд 5 т (без волюмометров)", ":/icons/device_kl0_128.png", T::Soil, 200.0, 100.0, Only, 5.0},
    {M::Frame5tOneVolumeter, "ROTVA Стенд 5 т (один волюмометр)", ":/icons/device_medium.png", T::Soil, 200.0, 100.0, Tri, 5.0},
    {M::Frame5tTwoVolumeters, "ROTVA Стенд 5 т (два волюмометра)", ":/icons/device_medium.png", T::Soil, 200.0, 100.0, Tri, 5.0},
    {M::Frame10tTwoVolumeters, "ROTVA Стенд 10 т (два волюмометра)", ":/icons/device_medium.png", T::Soil, 300.0, 150.0, Tri, 10.0},
    {M::Frame25t, "ROTVA Стенд 25 т (без волюмометров)", ":/icons/device_kl0_128.png", T::Rock, 84.0, 42.0, Only, 25.0},
    {M::Frame25tVolumeters, "ROTVA Стенд 25 т (с волюмометрами)", ":/icons/device_medium.png", T::Rock, 84.0, 42.0, Tri | Rock, 25.0},
};
// clang-format on

struct ChamberTypeInfo
{
    ChamberType type;
    const char *caption;
};

const ChamberTypeInfo Chambers[] = {
    {ChamberType::TypeA, "Камера тип А"},
    {ChamberType::TypeB, "Камера тип Б"},
    {ChamberType::Odometer, "Одометр"},
};

} // namespace

const InstrumentModelInfo *instrumentModelInfo(int code)
{
    return codeRow(Models, &InstrumentModelInfo::model, code);
}

// The pointer is dereferenced unchecked, so a new enumerator needs its row in Models first. The
// cast to int selects the overload that returns a pointer.
const InstrumentModelInfo &instrumentModelInfo(InstrumentModel model)
{
    // Every enumerator has its row.
    return *instrumentModelInfo(int(model));
}

int instrumentModelCount()
{
    // The 14 rows cover the codes 0 to 13 without a gap; a gap would break loops that run from 0
    // to this count.
    return int(std::size(Models));
}

QString instrumentModelCaption(int code)
{
    const InstrumentModelInfo *info = instrumentModelInfo(code);
    // The captions are Cyrillic and are decoded as UTF-8.
    return info ? QString::fromUtf8(info->caption) : QString();
}

QString chamberTypeCaption(int code)
{
    const ChamberTypeInfo *row = codeRow(Chambers, &ChamberTypeInfo::type, code);
    return row ? QString::fromUtf8(row->caption) : QString();
}

int chamberTypeCount()
{
    return int(std::size(Chambers));
}

double instrumentModelCapacityTonnes(int code)
{
    const InstrumentModelInfo *row = codeRow(Models, &InstrumentModelInfo::model, code);
    // Zero cannot be mistaken for a capacity, as the rows hold 1 to 25 tonnes. Code 8 gives 5.0,
    // code 14 gives 0.0.
    return row ? row->capacityTonnes : 0.0;
}
