// The bus protocol dump of the client and its writer thread.

#include "ControllerProtocol.h"
#include "InstrumentFunction.h"
#include "MinibusClient.h"
#include "MinibusDataUnit.h"
#include "PtyPair.h"
#include "BusTestTools.h"
#include "ScriptedSlave.h"
#include "thread_dumper.h"

#include <QtTest>
#include <memory>

namespace {

// Returns full paths sorted by name. The folder is looked up under the current directory, so
// init() must already have switched to the temporary one. A missing folder gives an empty list;
// tests that take value(0) then hand readLines() an empty path and fail on a comparison, not on a
// bad index.
QStringList dumpFiles(const QString &portName)
{
    QDir folder(QDir::current().filePath(QStringLiteral("modbus_dump/dump_")
                                         + thread_dumper::fileNameToken(portName)));
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        files.append(folder.filePath(name));
    return files;
}

// SkipEmptyParts drops the empty piece after the last newline, so the list size is the number of
// lines with text, which the tests compare exactly. A file that cannot be opened gives an empty
// list.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Has to match the client's message to the letter: QTest::ignoreMessage() fails the test if the
// expected message does not come.
const char *const AlreadyEnabled = "void MinibusClient::setDumpingEnabled(bool) ERROR: m_enable_dumping already enabled";

} // namespace

// The client makes its modbus_dump folder in the current directory, so every test and data row
// gets a fresh temporary one: Qt Test calls init() before and cleanup() after each of them.
class TestMinibusDump : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void offMakesNoFolder();
    void enablingTwiceMakesOneFile();
    void offThenOnMakesSecondFile();
    void everyLineReachesTheFile();
    void lineLayout();
    void frameDescriptions_data();
    void frameDescriptions();
    void functionBlockNames_data();
    void functionBlockNames();
    void portNameStaysInsideTheDumpFolder_data();
    void portNameStaysInsideTheDumpFolder();
    void portErrorSignalsAreDumped_data();
    void portErrorSignalsAreDumped();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_savedCurrent;
};

void TestMinibusDump::init()
{
    m_savedCurrent = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestMinibusDump::cleanup()
{
    // Step out before deleting: some systems refuse to remove the current directory, and the next
    // init() would otherwise save a path that is gone.
    QDir::setCurrent(m_savedCurrent);
    m_dir.reset();
}

void TestMinibusDump::offMakesNoFolder()
{
    PtyPair pty;
    ScriptedSlave slave(&pty);
    {
        // The client is destroyed before the checks, so a file made as late as its destructor
        // would be noticed too.
        MinibusClient client(pty.slavePath(), false, 1);
        auto reply = watchReply(client.read(1, 0, 1));
        QVERIFY(waitUntil([&] { return reply->finished(); }));
        client.dump(QStringLiteral("anything"), QLatin1Char('m'));
    }
    QVERIFY(!QDir(QStringLiteral("modbus_dump")).exists());
    QVERIFY(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestMinibusDump::enablingTwiceMakesOneFile()
{
    const QString port = QStringLiteral("COM3");
    {
        // No device is needed: construction with dumping on starts the file and destruction ends
        // it, which gives the two lines checked below.
        MinibusClient client(port, true, 1);
        QTest::ignoreMessage(QtDebugMsg, AlreadyEnabled);
        client.setDumpingEnabled(true);
        QVERIFY(client.isDumpingEnabled());
    }
    const QStringList files = dumpFiles(port);
    QCOMPARE(files.size(), 1);
    QVERIFY(QFileInfo(files.first()).fileName().contains(QRegularExpression(
        QStringLiteral("^\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\.txt$"))));
    const QStringList lines = readLines(files.first());
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().contains(QStringLiteral(",m,CREATE_CLIENT ")));
    QVERIFY(lines.last().contains(QStringLiteral(",m,DELETE_CLIENT ")));
}

void TestMinibusDump::offThenOnMakesSecondFile()
{
    const QString port = QStringLiteral("COM4");
    MinibusClient client(port, true, 1);
    client.dump(QStringLiteral("first"), QLatin1Char('m'));
    client.setDumpingEnabled(false);
    client.dump(QStringLiteral("lost"), QLatin1Char('m')); // off: not written anywhere
    client.setDumpingEnabled(true);
    client.dump(QStringLiteral("second"), QLatin1Char('m'));
    // The files are read right after this call, while the client still lives, so the test holds
    // only if switching off waits until the queued lines are written.
    client.setDumpingEnabled(false);

    // Both starts may fall into the same second: the first file survives.
    const QStringList files = dumpFiles(port);
    QCOMPARE(files.size(), 2);
    // Joined so that the checks do not depend on which file sorts first; the newline keeps the
    // last line of one apart from the first of the other.
    const QString all = readLines(files.at(0)).join(QLatin1Char('\n')) + QLatin1Char('\n')
        + readLines(files.at(1)).join(QLatin1Char('\n'));
    QCOMPARE(all.count(QStringLiteral(",m,first")), 1);
    QCOMPARE(all.count(QStringLiteral(",m,second")), 1);
    QCOMPARE(all.count(QStringLiteral("lost")), 0);
}

void TestMinibusDump::everyLineReachesTheFile()
{
    PtyPair pty;
    ScriptedSlave slave(&pty);
    const int extra = 20000;
    {
        MinibusClient client(pty.slavePath(), true, 1);
        auto reply = watchReply(client.read(1, 0, 2));
        QVERIFY(waitUntil([&] { return reply->finished(); }));
        for (int i = 0; i < extra; ++i)
            client.dump(QStringLiteral("line %1").arg(i), QLatin1Char('m'));
    } // destroyed with most lines still queued
    const QStringList files = dumpFiles(pty.slavePath());
    QCOMPARE(files.size(), 1);
    QStringList lines = readLines(files.first());
    // The response may have been read in more than one piece.
    const int readLinesCount = lines.size();
    // How many "r" lines there are depends on how the bytes arrived, so they go before lines are
    // checked by position. Field 1 of a line is its kind.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &line) { return line.section(QLatin1Char(','), 1, 1) == "r"; }),
                lines.end());
    QVERIFY(readLinesCount > lines.size());
    // The port's "No error" signal at its opening.
    QCOMPARE(lines.at(1).section(QLatin1Char(','), 1, 2).trimmed(), QStringLiteral("e,No error"));
    lines.removeAt(1);
    // CREATE_CLIENT, OPEN_PORT, the frame written, the extra lines,
    // CLOSE_PORT, DELETE_CLIENT.
    QCOMPARE(lines.size(), 3 + extra + 2);
    QVERIFY(lines.at(3).contains(QStringLiteral(",m,line 0 ")));
    QVERIFY(lines.at(2 + extra).contains(QStringLiteral(",m,line %1 ").arg(extra - 1)));
    QVERIFY(lines.last().contains(QStringLiteral(",m,DELETE_CLIENT")));
}

void TestMinibusDump::lineLayout()
{
    PtyPair pty;
    ScriptedSlave slave(&pty);
    {
        MinibusClient client(pty.slavePath(), true, 1);
        auto read = watchReply(client.read(1, 0, 2));
        // Issued without waiting for the read, so it is still queued when the read frame is
        // dumped. That gives the waiting count 1 in the first "w" line and 0 in the second.
        auto write = watchReply(client.write(1, 0, {0x1004, 0x0001}));
        QVERIFY(waitUntil([&] { return write->finished(); }));
    }
    const QStringList lines = readLines(dumpFiles(pty.slavePath()).value(0));
    QStringList written;
    for (const QString &line : lines)
        if (line.section(QLatin1Char(','), 1, 1) == QLatin1String("w"))
            written.append(line);
    QCOMPARE(written.size(), 2);

    const QStringList readFields = written.at(0).split(QLatin1Char(','));
    // Time, kind, frame in hex, requests waiting, request id, description. The count would also
    // catch a comma inside a description.
    QCOMPARE(readFields.size(), 6);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(readFields.at(0)).hasMatch());
    QCOMPARE(readFields.at(2), QStringLiteral("010300000002c40b        ")); // padded to 24
    QCOMPARE(readFields.at(3), QStringLiteral("1")); // the write still waits
    QCOMPARE(readFields.at(4), QStringLiteral("0")); // request id
    // A read request has no command word, so nothing follows the instrument prefix.
    QCOMPARE(readFields.at(5), QStringLiteral("INSTR01:"));

    const QStringList writeFields = written.at(1).split(QLatin1Char(','));
    QCOMPARE(writeFields.size(), 6);
    QCOMPARE(writeFields.at(3), QStringLiteral("0"));
    QCOMPARE(writeFields.at(4), QStringLiteral("1"));
    // The first word 0x1004 holds the command in its high byte and the block index in its low
    // byte: index 4 is SensPrs0.
    QCOMPARE(writeFields.at(5),
             QStringLiteral("INSTR01:SensorRead Получить данные с датчика с учетом калибровки-SensPrs0"));

    bool sawRead = false;
    for (const QString &line : lines)
        sawRead = sawRead || line.section(QLatin1Char(','), 1, 1) == QLatin1String("r");
    QVERIFY(sawRead);
}

// The two halves of a description are looked up separately in the first data word. 0x250E has
// index 14, CtrlShear0. 0x2520 has index 32, past the last block, so the suffix is left out.
// 0x4004 has no known command but still names block 4.
void TestMinibusDump::frameDescriptions_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<QString>("description");
    QTest::newRow("GetID") << QVector<quint16>{0xF100} << QStringLiteral("GetID Получить адрес устройства-ActVol0");
    QTest::newRow("stepper stop 0e") << QVector<quint16>{0x250E} << QStringLiteral("StepperStop Остановить ШД-CtrlShear0");
    QTest::newRow("unknown index") << QVector<quint16>{0x2520} << QStringLiteral("StepperStop Остановить ШД");
    QTest::newRow("unknown command") << QVector<quint16>{0x4004} << QStringLiteral("-SensPrs0");
    // Five words make ten data bytes, hence the byte count 0a. The words after the first must not
    // change the description.
    QTest::newRow("byte count 0a, register values") << QVector<quint16>{0x3103, 1, 2, 3, 4}
                                                    << QStringLiteral("ControllerLock Активировать или деактивировать регулятор-ActShear0");
}

void TestMinibusDump::frameDescriptions()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(QString, description);
    // describeFrame() takes the hex text as it stands in the dump. With one word the frame is 11
    // bytes long and the word sits in bytes 7 and 8, hex digits 14 to 17.
    const QString hex = QString::fromLatin1(MinibusDataUnit(1, 0, words).toByteArray().toHex());
    QCOMPARE(MinibusClient::describeFrame(hex), description);
    QCOMPARE(MinibusClient::describeFrame(QString::fromLatin1(MinibusDataUnit(1, 0, 4).toByteArray().toHex())),
             QString());
}

void TestMinibusDump::functionBlockNames_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dumpName");
    // The position in this table is the block index, so rows must not be moved. The register is 6
    // + 2 * index: SensPress0 at index 4 has 14. The dump name differs from the name just for the
    // SensPress and SensDeform blocks.
    const struct
    {
        int reg;
        const char *name;
        const char *dumpName;
    } blocks[] = {
        {6, "ActVol0", "ActVol0"},       {8, "ActVol1", "ActVol1"},         {10, "ActLoad0", "ActLoad0"},
        {12, "ActShear0", "ActShear0"},  {14, "SensPress0", "SensPrs0"},    {16, "SensPress1", "SensPrs1"},
        {18, "SensPress2", "SensPrs2"},  {20, "SensLoad0", "SensLoad0"},    {22, "SensLoad1", "SensLoad1"},
        {24, "SensDeform0", "SensDef0"}, {26, "SensDeform1", "SensDef1"},   {28, "CtrlVol0", "CtrlVol0"},
        {30, "CtrlVol1", "CtrlVol1"},    {32, "CtrlLoad0", "CtrlLoad0"},    {34, "CtrlShear0", "CtrlShear0"},
    };
    int index = 0;
    for (const auto &block : blocks) {
        QTest::newRow(block.name) << index++ << block.reg << QString::fromLatin1(block.name)
                                  << QString::fromLatin1(block.dumpName);
    }
}

// Each function block keeps its register and its name, and the dump shows its
// own short name of it after a command on that block.
void TestMinibusDump::functionBlockNames()
{
    QFETCH(int, index);
    QFETCH(int, reg);
    QFETCH(QString, name);
    QFETCH(QString, dumpName);
    // Index and register, then register and name, are checked in both directions, so the lookups
    // cannot drift apart unnoticed.
    QCOMPARE(int(ControllerRegister::functionRegister(index)), reg);
    QCOMPARE(ControllerRegister::functionIndex(reg), index);
    QCOMPARE(InstrumentFunction::registerName(quint16(reg)), name);
    QCOMPARE(InstrumentFunction::registerFromName(name), reg);
    const quint16 word = ControllerCommand::word(ControllerCommand::SensorRead, index);
    const QString hex = QString::fromLatin1(MinibusDataUnit(1, 0, QVector<quint16>{word}).toByteArray().toHex());
    QCOMPARE(MinibusClient::describeFrame(hex),
             QStringLiteral("SensorRead Получить данные с датчика с учетом калибровки-") + dumpName);
}

// Each slash or backslash becomes one underscore and dots stay. "../../etc" turns into
// ".._.._etc", which behind "dump_" is a single folder name, so its dots no longer climb.
void TestMinibusDump::portNameStaysInsideTheDumpFolder_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("folder");
    QTest::newRow("windows name") << QStringLiteral("COM3") << QStringLiteral("dump_COM3");
    QTest::newRow("device path") << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("dump__dev_ttyUSB0");
    QTest::newRow("climbing out") << QStringLiteral("../../etc") << QStringLiteral("dump_.._.._etc");
    QTest::newRow("backslashes") << QStringLiteral("\\\\.\\COM12") << QStringLiteral("dump___._COM12");
}

void TestMinibusDump::portNameStaysInsideTheDumpFolder()
{
    QFETCH(QString, portName);
    QFETCH(QString, folder);
    {
        MinibusClient client(portName, true, 1);
    }
    const QDir dumpRoot(QDir::current().filePath(QStringLiteral("modbus_dump")));
    // The folder names are spelled out in the rows, not taken from dumpFiles(), because its
    // fileNameToken() call would hide a change in the replacement rule.
    QCOMPARE(dumpRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{folder});
    QCOMPARE(QDir(dumpRoot.filePath(folder)).entryList(QDir::Files).size(), 1);
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"modbus_dump"});
}

// Every error signal of the port gives an "e" line with the port's error
// text, also the "No error" of a port that opens.
void TestMinibusDump::portErrorSignalsAreDumped_data()
{
    QTest::addColumn<bool>("deviceExists");
    QTest::addColumn<QStringList>("expected"); // each line's kind and text, in order
    QTest::newRow("opened and closed")
        << true << QStringList{"m,CREATE_CLIENT", "e,No error", "m,OPEN_PORT", "m,CLOSE_PORT", "m,DELETE_CLIENT"};
    // "No error" comes before the real error here too, so that line does not prove that the port
    // opened; OPEN_PORT does.
    QTest::newRow("missing device")
        << false << QStringList{"m,CREATE_CLIENT", "e,No error", "e,No such file or directory", "m,DELETE_CLIENT"};
}

void TestMinibusDump::portErrorSignalsAreDumped()
{
    QFETCH(bool, deviceExists);
    QFETCH(QStringList, expected);
    PtyPair pty;
    const QString port = deviceExists ? pty.slavePath() : m_dir->filePath(QStringLiteral("ttyMissing0"));
    {
        MinibusClient client(port, true, 1);
        QCOMPARE(client.connectDevice(), deviceExists);
        // Also called after a failed connect, where it must add no CLOSE_PORT line.
        client.disconnectDevice();
    }
    QStringList lines;
    for (const QString &line : readLines(dumpFiles(port).value(0)))
        lines << line.section(QLatin1Char(','), 1, 1) + QLatin1Char(',') + line.section(QLatin1Char(','), 2, 2).trimmed();
    QCOMPARE(lines, expected);
}

QTEST_GUILESS_MAIN(TestMinibusDump)
#include "tst_minibusdump.moc"
