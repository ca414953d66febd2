#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// One Modbus RTU request or response of the two functions the program uses:
// 0x03 (read holding registers) and 0x10 (write multiple registers).
class MinibusDataUnit
{
public:
    enum Function : quint8 {
        ReadHoldingRegisters = 0x03,
        WriteMultipleRegisters = 0x10,
        ExceptionBit = 0x80,
    };

    MinibusDataUnit() = default;
    // Read request (function 3).
    MinibusDataUnit(quint8 address, quint16 startRegister, quint16 count);
    // Write request (function 16); valid when it carries at least one word.
    MinibusDataUnit(quint8 address, quint16 startRegister, const QVector<quint16> &words);
    // Parses a response frame that has already passed the receive checks of
    // the bus client; it checks neither length nor CRC itself.
    explicit MinibusDataUnit(const QByteArray &response);

    // The request frame with its CRC.
    QByteArray toByteArray() const;

    quint8 address() const { return m_address; }
    quint8 function() const { return m_function; }
    quint16 startRegister() const { return m_startRegister; }
    quint16 count() const { return m_count; }
    QVector<quint16> data() const { return m_data; }
    bool isValid() const { return m_valid; }
    bool isException() const { return (m_function & ExceptionBit) != 0; }

private:
    quint8 m_address = 0;
    quint8 m_function = 0;
    quint16 m_startRegister = 0;
    quint16 m_count = 0;
    QVector<quint16> m_data;
    bool m_valid = false;
};
