#pragma once

// The fixed vocabulary of the readouts: sensor menu commands, quantity
// captions, unit symbols and the two Greek letters of axis and tab titles.
// Each text is defined here once and used through its name; the texts are
// not translated.
//
// The constants are literal types (constant-initialised), so they are ready
// before any dynamic initialisation runs and may be used from other static
// objects; each converts to a QString where one is needed.

#include <QString>

class ReadoutText
{
public:
    explicit constexpr ReadoutText(const char *utf8) : m_utf8(utf8) {}
    QString toString() const { return QString::fromUtf8(m_utf8); }
    operator QString() const { return toString(); }

private:
    const char *m_utf8;
};

inline constexpr ReadoutText strCalibrate{"Тарировать"};
inline constexpr ReadoutText strZero{"Обнулить"};
inline constexpr ReadoutText strResetZero{"Сбросить ноль"};
inline constexpr ReadoutText strForce{"усилие"};
inline constexpr ReadoutText strDeform{"деформация"};
inline constexpr ReadoutText strPressure{"давление"};
inline constexpr ReadoutText strPosition{"положение"};
inline constexpr ReadoutText strTemperatureTop{"температура верха"};
inline constexpr ReadoutText strTemperatureController{"температура контроллера"};
inline constexpr ReadoutText strTemperatureBottom{"температура низа"};
inline constexpr ReadoutText strKPa{"кПа"};
inline constexpr ReadoutText strKN{"кН"};
inline constexpr ReadoutText strN{"Н"};
inline constexpr ReadoutText strMm{"мм"};
inline constexpr ReadoutText strMm3{"мм\u00b3"};
inline constexpr ReadoutText strCm3{"см\u00b3"};
inline constexpr ReadoutText strPercent{"%"};
inline constexpr ReadoutText strMmPerMin{"мм/мин"};
inline constexpr ReadoutText strKPaPerSec{"кПа/с"};
inline constexpr ReadoutText strSigma{"\u03c3"};
inline constexpr ReadoutText strEpsilon{"\u03b5"};
inline constexpr ReadoutText strDegreeT{"\u00b0\u0422"};
