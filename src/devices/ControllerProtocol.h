#pragma once

#include <QMetaType>
#include <QtGlobal>

// The controller board's application protocol on top of Modbus: its holding
// registers and the command codes written into the command register.

namespace ControllerRegister {
enum Register : quint16 {
    Cmd = 0,        // command register; every command word goes here
    IData = 1,      // identity: the board's bus address after GetID
    Calib0 = 2,     // calibration slope, float32 (registers 2-3)
    Calib1 = 4,     // calibration intercept, float32 (registers 4-5)
    ActVol0 = 6,    // function blocks: 6 + 2 * function index, two registers each
    ActVol1 = 8,
    ActLoad0 = 10,
    ActShear0 = 12,
    SensPress0 = 14,
    SensPress1 = 16,
    SensPress2 = 18,
    SensLoad0 = 20,
    SensLoad1 = 22,
    SensDeform0 = 24,
    SensDeform1 = 26,
    CtrlVol0 = 28,
    CtrlVol1 = 30,
    CtrlLoad0 = 32,
    CtrlShear0 = 34,
    RegisterEnd = 36, // one past the last function register
};

constexpr int functionCount = 15;
constexpr int firstFunctionRegister = ActVol0;

// Function index of a block: (register - 6) / 2.
constexpr int functionIndex(int reg) { return (reg - firstFunctionRegister) / 2; }
constexpr quint16 functionRegister(int index) { return quint16(firstFunctionRegister + 2 * index); }

// The names of the registers. The bus dump has shorter names of its own for
// some function blocks.
struct RegisterName
{
    Register reg;
    const char *name;
    const char *dumpName; // null for a register that is no function block
};

inline constexpr RegisterName Names[] = {
    {Cmd, "Cmd", nullptr},
    {IData, "IData", nullptr},
    {Calib0, "Calib0", nullptr},
    {Calib1, "Calib1", nullptr},
    {ActVol0, "ActVol0", "ActVol0"},
    {ActVol1, "ActVol1", "ActVol1"},
    {ActLoad0, "ActLoad0", "ActLoad0"},
    {ActShear0, "ActShear0", "ActShear0"},
    {SensPress0, "SensPress0", "SensPrs0"},
    {SensPress1, "SensPress1", "SensPrs1"},
    {SensPress2, "SensPress2", "SensPrs2"},
    {SensLoad0, "SensLoad0", "SensLoad0"},
    {SensLoad1, "SensLoad1", "SensLoad1"},
    {SensDeform0, "SensDeform0", "SensDef0"},
    {SensDeform1, "SensDeform1", "SensDef1"},
    {CtrlVol0, "CtrlVol0", "CtrlVol0"},
    {CtrlVol1, "CtrlVol1", "CtrlVol1"},
    {CtrlLoad0, "CtrlLoad0", "CtrlLoad0"},
    {CtrlShear0, "CtrlShear0", "CtrlShear0"},
    {RegisterEnd, "RegisterEnd", nullptr},
};

// The row of a register number; null for a number that names none.
constexpr const RegisterName *find(int reg)
{
    for (const RegisterName &row : Names) {
        if (row.reg == reg)
            return &row;
    }
    return nullptr;
}
} // namespace ControllerRegister

namespace ControllerCommand {
// Command code: the high byte of a command word.
enum Code : quint8 {
    GetID = 0xF1,
    GetNumFunc = 0xF2,      // not implemented by the board, never sent
    GetFuncType = 0xF3,     // not implemented by the board, never sent
    SoftReset = 0xFD,       // not implemented by the board, never sent
    HardReset = 0xFE,
    Nop = 0xFF,             // never sent
    SensorRead = 0x10,
    SensorReadRaw = 0x11,
    SensorCalRead = 0x12,   // not implemented by the board, never sent
    SensorCalStore = 0x13,
    SensorNull = 0x14,
    SensorReset = 0x15,
    StepperMove = 0x20,     // not implemented by the board
    StepperMoveTo = 0x21,   // not implemented by the board
    StepperPos = 0x22,
    StepperStatus = 0x23,
    StepperSpeed = 0x24,
    StepperStop = 0x25,
    StepperNull = 0x26,
    ControllerSet = 0x30,
    ControllerLock = 0x31,
    ControllerSetKp = 0x32,
    ControllerSetKi = 0x33,
    ControllerSetKd = 0x34,
    ControllerStatus = 0x35,
};

// The name and description of each code, as the bus dump prints them.
struct CodeText
{
    Code code;
    const char *text;
};

inline constexpr CodeText Texts[] = {
    {GetID, "GetID Получить адрес устройства"},
    {GetNumFunc, "GetNumFunc Получить количество функций Не реализовано"},
    {GetFuncType, "GetFuncType Получить тип функции по номеру Не реализовано"},
    {SoftReset, "SoftReset Выполнить мягкий сброс устройства Не реализовано"},
    {HardReset, "HardReset Выполнить жесткий сброс устройства"},
    {Nop, "Nop Пустая операция"},
    {SensorRead, "SensorRead Получить данные с датчика с учетом калибровки"},
    {SensorReadRaw, "SensorReadRaw Получить данные с датчика в отсчетах АЦП"},
    {SensorCalRead, "SensorCalRead Получить данные калибровки Не реализовано"},
    {SensorCalStore, "SensorCalStore Сохранить данные калибровки"},
    {SensorNull, "SensorNull Обнулить показания датчика"},
    {SensorReset, "SensorReset Сбросить ноль"},
    {StepperMove, "StepperMove Переместить ШД на заданное число шагов Не реализовано"},
    {StepperMoveTo, "StepperMoveTo абсолютный режим Не реализовано"},
    {StepperPos, "StepperPos Получить значение счетчика шагов ШД"},
    {StepperStatus, "StepperStatus Получить статус ШД (датчиков края)"},
    {StepperSpeed, "StepperSpeed Задать скорость вращения ШД"},
    {StepperStop, "StepperStop Остановить ШД"},
    {StepperNull, "StepperNull Обнулить счетчик шагов ШД"},
    {ControllerSet, "ControllerSet Задать целевое значение регулятора"},
    {ControllerLock, "ControllerLock Активировать или деактивировать регулятор"},
    {ControllerSetKp, "ControllerSetKp Задать пропорциональный коэффициент"},
    {ControllerSetKi, "ControllerSetKi Задать интегральный коэффициент"},
    {ControllerSetKd, "ControllerSetKd Задать дифференциальный коэффициент"},
    {ControllerStatus, "ControllerStatus Получить статус регулятора"},
};

// The text of a code; null for a code the board does not know.
constexpr const char *text(int code)
{
    for (const CodeText &row : Texts) {
        if (row.code == code)
            return row.text;
    }
    return nullptr;
}

// Regulator modes written with ControllerLock.
enum LockMode : int { Unlock = 0, LockAccurate = 1, LockFast = 3 };

// Command word: the code in the high byte, the function index in the low byte.
constexpr quint16 word(quint8 code, int index = 0) { return quint16((code << 8) | (index & 0xFF)); }
constexpr quint8 codeOf(quint16 word) { return quint8(word >> 8); }
constexpr int indexOf(quint16 word) { return word & 0xFF; }
} // namespace ControllerCommand

// A sensor calibration as the board stores it: slope, then intercept.
struct CalData
{
    float slope = 0.0f;
    float intercept = 0.0f;

    bool operator==(const CalData &o) const { return slope == o.slope && intercept == o.intercept; }
    bool operator!=(const CalData &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(CalData)
