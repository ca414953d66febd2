/*
 * Checks the byte level of the bus protocol without a port or a slave: the CRC, the frames that
 * MinibusDataUnit builds and parses, and the static helpers with which MinibusClient judges a
 * receive buffer. Most tests are tables, where a _data() slot fills rows of hex text and the slot
 * of the same name runs once per row. The buffer helpers are tested one at a time, in the order
 * noise, function code, length and CRC, and then parsing. The last two tests cover the names of
 * errors and states and the single finished signal of a reply.
 */
#include "MinibusClient.h"
#include "MinibusDataUnit.h"
#include "MinibusReply.h"

#include <QtTest>
#include <climits>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The CRC goes on the wire low byte first, unlike the registers, which go high byte first. For 01
// 03 00 00 00 02 the value is 0x0BC4 and the frame ends in C4 0B.
QByteArray withCrc(const QByteArray &data)
{
    const quint16 crc = MinibusClient::crc16(data);
    return data + char(crc & 0xFF) + char(crc >> 8);
}

} // namespace

class TestMinibusFrames : public QObject
{
    Q_OBJECT
private slots:
    void crcVectors_data();
    void crcVectors();
    void readRequestFrame();
    void writeRequestFrame_data();
    void writeRequestFrame();
    void defaultUnitIsEmpty();
    void stripping_data();
    void stripping();
    void functionCheck_data();
    void functionCheck();
    void expectedLength_data();
    void expectedLength();
    void fullReadResponse();
    void extraByteFailsCrc();
    void parse_data();
    void parse();
    void errorNames();
    void stateNames();
};

// Frames as printed in public Modbus documentation (the serial line guide's
// CRC example, the function examples of the protocol guides), CRC included.
void TestMinibusFrames::crcVectors_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("read 2 from slave 1") << hex("01 03 00 00 00 02 C4 0B");
    QTest::newRow("read 10 from slave 1") << hex("01 03 00 00 00 0A C5 CD");
    QTest::newRow("read 3 from slave 17") << hex("11 03 00 6B 00 03 76 87");
    QTest::newRow("read response slave 17") << hex("11 03 06 AE 41 56 52 43 40 49 AD");
    QTest::newRow("write 2 to slave 17") << hex("11 10 00 01 00 02 04 00 0A 01 02 C6 F0");
    QTest::newRow("write response slave 17") << hex("11 10 00 01 00 02 12 98");
    QTest::newRow("write single register") << hex("01 06 00 01 00 03 98 0B");
    QTest::newRow("read coils slave 17") << hex("11 01 00 13 00 25 0E 84");
    QTest::newRow("read input register") << hex("01 04 00 00 00 01 31 CA");
    QTest::newRow("exception 83/02") << hex("01 83 02 C0 F1");
    QTest::newRow("serial line guide example") << hex("02 07 41 12");
}

void TestMinibusFrames::crcVectors()
{
    QFETCH(QByteArray, frame);
    // The last two bytes are the expected CRC, so they are left out of the calculation and
    // compared one by one, low byte first.
    const quint16 crc = MinibusClient::crc16(frame.left(frame.size() - 2));
    QCOMPARE(quint8(crc & 0xFF), quint8(frame.at(frame.size() - 2)));
    QCOMPARE(quint8(crc >> 8), quint8(frame.at(frame.size() - 1)));
    QVERIFY(MinibusClient::checkCrc(frame));
    QByteArray damaged = frame;
    // Flips one bit of the address. A CRC catches any single flipped bit, so the check must fail
    // for every row.
    damaged[0] = char(damaged.at(0) ^ 0x01);
    QVERIFY(!MinibusClient::checkCrc(damaged));
}

void TestMinibusFrames::readRequestFrame()
{
    // An integer as third argument is a register count and makes a read request, function 3; a
    // vector of words makes a write, function 16.
    const MinibusDataUnit unit(1, 0, 2);
    QVERIFY(unit.isValid());
    QCOMPARE(unit.function(), quint8(3));
    QCOMPARE(unit.toByteArray(), hex("01 03 00 00 00 02 C4 0B"));
    QCOMPARE(MinibusDataUnit(0x11, 0x006B, 3).toByteArray(), hex("11 03 00 6B 00 03 76 87"));
}

void TestMinibusFrames::writeRequestFrame_data()
{
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("byteCount");
    QTest::newRow("2 words") << 2 << 4;
    QTest::newRow("123 words") << 123 << 246;
    // 200 words are 400 bytes, 0x190, which does not fit the one-byte count field; the frame
    // carries 0x90. The unit still counts as valid, and its 16-bit register count stays 200.
    QTest::newRow("200 words, low 8 bits of 400") << 200 << 0x90;
}

void TestMinibusFrames::writeRequestFrame()
{
    QFETCH(int, words);
    QFETCH(int, byteCount);
    QVector<quint16> values;
    // The high byte of each word is its index, so a misplaced word shows. The last of 200 words is
    // 0xC707.
    for (int i = 0; i < words; ++i)
        values.append(quint16(0x0100 * i + 7));
    const MinibusDataUnit unit(5, 0x1234, values);
    QVERIFY(unit.isValid());
    QCOMPARE(unit.count(), quint16(words));
    const QByteArray frame = unit.toByteArray();
    // Seven header bytes, two per word and two of CRC: 409 bytes for 200 words, with the last word
    // at offset 405.
    QCOMPARE(frame.size(), 9 + 2 * words);
    QCOMPARE(frame.left(6), hex("05 10 12 34") + char(words >> 8) + char(words & 0xFF));
    QCOMPARE(quint8(frame.at(6)), quint8(byteCount));
    QCOMPARE(quint8(frame.at(7 + 2 * (words - 1))), quint8(values.last() >> 8));
    QVERIFY(MinibusClient::checkCrc(frame));

    // The example of the protocol guides, byte for byte.
    QCOMPARE(MinibusDataUnit(0x11, 1, QVector<quint16>{0x000A, 0x0102}).toByteArray(),
             hex("11 10 00 01 00 02 04 00 0A 01 02 C6 F0"));
    // A write without words is refused by isValid(), not by the constructor.
    QVERIFY(!MinibusDataUnit(1, 0, QVector<quint16>()).isValid());
}

void TestMinibusFrames::defaultUnitIsEmpty()
{
    const MinibusDataUnit unit;
    QVERIFY(!unit.isValid());
    QCOMPARE(unit.address(), quint8(0));
    QCOMPARE(unit.function(), quint8(0));
    QCOMPARE(unit.count(), quint16(0));
    QVERIFY(unit.data().isEmpty());
}

// Bytes are dropped from the front until one lies in the address range 1 to 32: 0x20 stays and
// 0x21 goes. What follows that byte is not looked at, and a buffer of noise alone ends up empty.
void TestMinibusFrames::stripping_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("stripped");
    QTest::newRow("00 FF before a response") << hex("00 FF 01 03 02") << hex("01 03 02");
    QTest::newRow("addresses 1 to 32 stay") << hex("20 03") << hex("20 03");
    QTest::newRow("33 goes") << hex("21 01 03") << hex("01 03");
    QTest::newRow("all noise") << hex("00 FF 80 21") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestMinibusFrames::stripping()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, stripped);
    // Works in place, so the fetched buffer itself is compared afterwards.
    MinibusClient::stripLeadingBytes(buffer);
    QCOMPARE(buffer, stripped);
}

void TestMinibusFrames::functionCheck_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("valid");
    // With the function byte still to come there is nothing to reject yet, so a lone address
    // passes.
    QTest::newRow("address only") << hex("01") << true;
    QTest::newRow("function 3") << hex("01 03") << true;
    QTest::newRow("function 16") << hex("01 10") << true;
    // An exception answer carries the request's function with the top bit set: 0x83 for 3 and 0x90
    // for 16.
    QTest::newRow("exception 83") << hex("01 83") << true;
    QTest::newRow("exception 90") << hex("01 90") << true;
    // The CRC of this frame is right; it is refused for its function alone.
    QTest::newRow("function 6") << hex("01 06 00 01 00 03 98 0B") << false;
    QTest::newRow("function 4") << hex("01 04") << false;
}

void TestMinibusFrames::functionCheck()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, valid);
    QCOMPARE(MinibusClient::isValidFunction(buffer), valid);
}

void TestMinibusFrames::expectedLength_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("length");
    // INT_MAX means that the length is not known yet, and no buffer can reach it. A read needs its
    // third byte, the byte count, first.
    QTest::newRow("address only") << hex("01") << INT_MAX;
    QTest::newRow("read, no byte count yet") << hex("01 03") << INT_MAX;
    QTest::newRow("read, byte count 4") << hex("01 03 04") << 9;
    // 3 header bytes + 200 data bytes + 2 CRC bytes. The byte count must be read as unsigned: 0xC8
    // as a signed char would be -56.
    QTest::newRow("read, byte count 200") << hex("01 03 C8") << 205;
    // Write and exception answers have a fixed size, so two bytes are enough to know it: 8 with
    // start and count, 5 with the exception code.
    QTest::newRow("write") << hex("01 10") << 8;
    QTest::newRow("exception") << hex("01 83") << 5;
    QTest::newRow("other function") << hex("01 06 00") << INT_MAX;
}

void TestMinibusFrames::expectedLength()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, length);
    QCOMPARE(MinibusClient::expectedLength(buffer), length);
}

void TestMinibusFrames::fullReadResponse()
{
    QByteArray response = hex("07 03 C8");
    // Register i holds i in the high byte and 0xFF - i in the low one. The first is 0x00FF, and
    // the last, i = 99, is 0x639C, so swapped bytes or a shifted start would show.
    for (int i = 0; i < 100; ++i) {
        response += char(i);
        response += char(0xFF - i);
    }
    response = withCrc(response);
    QCOMPARE(response.size(), 205);
    QCOMPARE(MinibusClient::expectedLength(response), 205);
    QVERIFY(MinibusClient::checkCrc(response));
    const MinibusDataUnit unit(response);
    QVERIFY(unit.isValid());
    QCOMPARE(unit.address(), quint8(7));
    QCOMPARE(unit.count(), quint16(100));
    QCOMPARE(unit.data().size(), 100);
    QCOMPARE(unit.data().first(), quint16(0x00FF));
    QCOMPARE(unit.data().last(), quint16(0x639C));
}

void TestMinibusFrames::extraByteFailsCrc()
{
    const QByteArray response = hex("11 03 06 AE 41 56 52 43 40 49 AD");
    QVERIFY(MinibusClient::checkCrc(response));
    QVERIFY(!MinibusClient::checkCrc(response + char(0x11)));
    QVERIFY(!MinibusClient::checkCrc(response + char(0xFF)));
    // A zero byte after a frame keeps the CRC right (the CRC's own property:
    // the CRC of a message and its low CRC byte is the high CRC byte), so the
    // client refuses a buffer longer than its expected length before it
    // looks at the CRC (see the bus client test).
    QVERIFY(MinibusClient::checkCrc(response + char(0x00)));
    // An empty buffer has no CRC to compare and counts as a failure.
    QVERIFY(!MinibusClient::checkCrc(QByteArray()));
}

void TestMinibusFrames::parse_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<quint16>>("data");
    // A read response does not say where it starts, so the start stays 0; the count comes from the
    // byte count, 6 / 2 = 3.
    QTest::newRow("read response") << hex("11 03 06 AE 41 56 52 43 40 49 AD") << true << 3 << 0 << 3
                                   << QVector<quint16>{0xAE41, 0x5652, 0x4340};
    QTest::newRow("write response") << hex("11 10 00 01 00 02 12 98") << true << 16 << 1 << 2
                                    << QVector<quint16>();
    // An exception is a valid unit with the function kept as 0x83. A caller has to look at the
    // function, not at isValid(), to see the refusal.
    QTest::newRow("exception 83/02") << withCrc(hex("01 83 02")) << true << 0x83 << 0 << 0 << QVector<quint16>();
    // The function is kept even for a frame that is not understood, while start, count and data
    // stay empty.
    QTest::newRow("function 6") << hex("01 06 00 01 00 03 98 0B") << false << 6 << 0 << 0 << QVector<quint16>();
}

void TestMinibusFrames::parse()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(int, function);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QVector<quint16>, data);
    const MinibusDataUnit unit(frame);
    QCOMPARE(unit.isValid(), valid);
    QCOMPARE(int(unit.function()), function);
    QCOMPARE(int(unit.startRegister()), start);
    QCOMPARE(int(unit.count()), count);
    QCOMPARE(unit.data(), data);
    const MinibusDataUnit copy = unit;
    QCOMPARE(copy.data(), data);
    QCOMPARE(copy.isValid(), valid);
}

void TestMinibusFrames::errorNames()
{
    QCOMPARE(MinibusReply::errorName(MinibusReply::NoError), QStringLiteral("NoError"));
    QCOMPARE(MinibusReply::errorName(MinibusReply::InvalidResponse), QStringLiteral("InvalidResponse"));
    QCOMPARE(MinibusReply::errorName(MinibusReply::UnknownError), QStringLiteral("UnknownError"));
    // ErrorTypeCount is the upper bound, not an error. It and -1 give an empty string and must not
    // index past the names.
    QCOMPARE(MinibusReply::errorName(MinibusReply::ErrorTypeCount), QString());
    QCOMPARE(MinibusReply::errorName(-1), QString());
    MinibusReply reply;
    QCOMPARE(reply.errorString(), QStringLiteral("No error"));
    reply.setError(MinibusReply::ResponseTimeoutError);
    QCOMPARE(reply.errorString(), QStringLiteral("Response timeout error"));
    // setError() takes a number outside the list; the text is then empty.
    reply.setError(42);
    QCOMPARE(reply.errorString(), QString());

    QSignalSpy finished(&reply, &MinibusReply::finished);
    // Only the first call may emit finished, or a listener would handle the same reply twice.
    reply.setFinished(true);
    reply.setFinished(true);
    QCOMPARE(finished.count(), 1);
}

void TestMinibusFrames::stateNames()
{
    QCOMPARE(MinibusClient::stateToString(MinibusClient::Receive), QStringLiteral("Receive"));
    // The static lookup gives an empty string for an unknown state, while stateName() below gives
    // a fixed text in its place.
    QCOMPARE(MinibusClient::stateToString(4), QString());
    MinibusClient client(QStringLiteral("/nonexistent/port"), false, 1);
    QCOMPARE(client.stateName(MinibusClient::Idle), QStringLiteral("Idle"));
    QCOMPARE(client.stateName(7), QStringLiteral("State_not_defined"));
}

QTEST_GUILESS_MAIN(TestMinibusFrames)
#include "tst_minibusframes.moc"
