#pragma once

#include <QMetaType>
#include <QtGlobal>

// The controller board's application protocol on top of Modbus: its holding
// registers and the command codes written into the command register.

namespace ControllerRegister {
enum : quint16 {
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
