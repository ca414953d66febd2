// The unit readout panels: which panel a unit gets, its rows and menus, the
// values it shows, the calibrate entries, and the temperature file.

#include "Instrument.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "ReadoutTexts.h"
#include "ReadoutWidget.h"
#include "Resources.h"
#include "Sensor.h"
#include "SettingsManager.h"
#include "Volumeter.h"
#include "AuxDevices.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>

#include <memory>

using Measurements::Force;
using Measurements::Length;
using Measurements::Pressure;

namespace {

// Tests the panels that ReadoutWidget::create builds for the units of one Instrument, which all
// test functions share. The bus is never opened, so the tests emit the units' signals themselves
// and read the labels back. Temperatures come from a file with a relative name, written into the
// current directory; its reader is called directly and is also watched through live panels, where
// the tests have to wait for a reading. initTestCase must build the instrument first, and cleanup
// removes the file and the calibration factory after each test function, so that none inherits
// them.
const QString Temperatures = QStringLiteral("temper.txt");

// Replaces the file's whole content. The QFile closes on return, so the bytes are written out
// before a reader opens the path. A failed check here leaves only this helper: the failure is
// recorded, but the calling test runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// The rules read over the whole file, first line to last: what the
// backward reading must agree with.
QStringList readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList result;
    QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251");
    // A newline at the end of the file yields one empty last piece, which is skipped below like
    // any blank line.
    for (const QByteArray &bytes : file.readAll().split('\n')) {
        // The state is new for each line, so the encoding is decided line by line: one line that
        // is invalid as UTF-8 is decoded again as Windows-1251 without affecting its neighbours.
        QTextCodec::ConverterState state;
        QString line = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0)
            line = cp1251->toUnicode(bytes);
        line = line.trimmed();
        // The line is already trimmed, so the underscore is found behind leading blanks too. Both
        // words match anywhere in the line, but only in this letter case.
        if (line.isEmpty() || line.startsWith('_') || line.contains("Конец") || line.contains("Продолжительность"))
            continue;
        // Empty parts vanish, but a part holding only a blank survives and is trimmed to an empty
        // text later. "x;;1;;2" gives three parts and is ignored; "x;20.5; ;19.8" gives four.
        const QStringList parts = line.split(';', Qt::SkipEmptyParts);
        // Each line that qualifies overwrites the result, so the last one in the file wins. The
        // first part is not returned, and parts after the fourth are ignored.
        if (parts.size() >= 4)
            result = QStringList{parts[1].trimmed(), parts[2].trimmed(), parts[3].trimmed()};
    }
    return result;
}

// Keeps the order of the menu, so comparing the list also checks the order of the entries. The
// button must have a menu.
QStringList menuTexts(QToolButton *button)
{
    QStringList texts;
    for (QAction *action : button->menu()->actions())
        texts << action->text();
    return texts;
}

// Returns the first entry with exactly this text, or null if there is none; most callers use the
// result unchecked, so a missing entry would crash the test.
QAction *entry(QToolButton *button, const QString &text)
{
    for (QAction *action : button->menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

class TestReadoutWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void createByUnitKind_data();
    void createByUnitKind();
    void loadFrameRowsAndMenus();
    void valuesFollowUnit();
    void unitSignallingAfterPanelIsGone();
    void calibrationThroughFactory();
    void calibrateDisabledWithoutFactory();

    void temperatureLines_data();
    void temperatureLines();
    void missingFileIsNoWarning();
    void absentFileNotedOnceForEveryPanel();
    void windows1251File();
    void largeFileReadFromEnd();
    void panelShowsTemperatures();
    void emptyFileKeepsInitialValues();

private:
    // Finds labels by object name. The three temperature labels share one name, and index tells
    // them apart; the result is null when there are too few.
    QLabel *value(QWidget *panel, const char *name, int index = 0) const;

    // Declared before the instrument, which was given a raw pointer to it: members are destroyed
    // in reverse order, so the bus goes last.
    std::unique_ptr<MinibusClient> m_bus;
    std::unique_ptr<Instrument> m_instrument;
};

void TestReadoutWidget::initTestCase()
{
    Measurements::registerMetaTypes();
    Resources::init();
    SettingsManager::instance().resetForTesting();
    // Never opened: the panels only listen to the units here.
    m_bus.reset(new MinibusClient(QStringLiteral("ttyUSB0"), false, 1));
    m_instrument.reset(new Instrument(1, m_bus.get()));
}

void TestReadoutWidget::cleanup()
{
    // The factory is static and outlives a test function. The one set in calibrationThroughFactory
    // refers to a local list there, so leaving it installed would let a later panel write into a
    // destroyed list.
    ReadoutWidget::setCalibrationDialogFactory(nullptr);
    QFile::remove(Temperatures);
}

QLabel *TestReadoutWidget::value(QWidget *panel, const char *name, int index) const
{
    const QList<QLabel *> labels = panel->findChildren<QLabel *>(QLatin1String(name));
    return index < labels.size() ? labels.at(index) : nullptr;
}

// Zero rows stands for a unit kind that gets no panel at all.
void TestReadoutWidget::createByUnitKind_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("rows");
    QTest::newRow("load frame") << "loadFrame" << 6;
    QTest::newRow("shear device") << "shearDevice" << 6;
    QTest::newRow("cell volumeter") << "cellVolumeter" << 5;
    QTest::newRow("pore volumeter") << "poreVolumeter" << 5;
    QTest::newRow("auxiliary devices") << "auxDevices" << 4;
    // The empty name is not in the lookup table of the test, so value() yields a null pointer for
    // it.
    QTest::newRow("null") << "" << 0;
    QTest::newRow("another object") << "instrument" << 0;
}

void TestReadoutWidget::createByUnitKind()
{
    QFETCH(QString, unit);
    QFETCH(int, rows);
    const InstrumentUnits units = m_instrument->units();
    const QHash<QString, QObject *> byName{{"loadFrame", units.loadFrame},         {"shearDevice", units.shearDevice},
                                          {"cellVolumeter", units.cellVolumeter}, {"poreVolumeter", units.poreVolumeter},
                                          {"auxDevices", units.auxDevices},       {"instrument", m_instrument.get()}};
    QWidget parent;
    std::unique_ptr<ReadoutWidget> panel(ReadoutWidget::create(byName.value(unit), &parent));
    if (rows == 0) {
        QVERIFY(!panel);
        return;
    }
    QVERIFY(panel);
    QCOMPARE(panel->parentWidget(), &parent);
    auto *grid = qobject_cast<QGridLayout *>(panel->layout());
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), rows);
    // The last three rows are the temperatures, all "0.0" at first.
    const QList<QLabel *> temperatures = panel->findChildren<QLabel *>(QStringLiteral("lblBigTemperatureValue"));
    QCOMPARE(temperatures.size(), 3);
    // With six rows the temperatures take rows 3 to 5, with four rows 1 to 3. The first label
    // found must sit in the first of them.
    QCOMPARE(grid->itemAtPosition(rows - 3, 1)->widget(), temperatures.at(0));
    QCOMPARE(temperatures.at(2)->text(), QStringLiteral("0.0"));
    QCOMPARE(static_cast<QLabel *>(grid->itemAtPosition(rows - 1, 0)->widget())->text(), QString(strTemperatureBottom));
    QCOMPARE(static_cast<QLabel *>(grid->itemAtPosition(rows - 2, 2)->widget())->text(), QString(strDegreeT));
}

void TestReadoutWidget::loadFrameRowsAndMenus()
{
    std::unique_ptr<ReadoutWidget> panel(ReadoutWidget::create(m_instrument->units().loadFrame, nullptr));
    auto *grid = static_cast<QGridLayout *>(panel->layout());
    // Does not check that the cell is filled or holds a label, so use it only for cells the panel
    // is known to fill.
    auto text = [grid](int row, int column) { return static_cast<QLabel *>(grid->itemAtPosition(row, column)->widget())->text(); };
    QCOMPARE(text(0, 0), QString(strForce));
    QCOMPARE(text(0, 2), QString(strKN));
    QCOMPARE(text(1, 0), QString(strDeform));
    QCOMPARE(text(2, 2), QString(strMm));
    auto *forceButton = qobject_cast<QToolButton *>(grid->itemAtPosition(0, 3)->widget());
    auto *positionButton = qobject_cast<QToolButton *>(grid->itemAtPosition(2, 3)->widget());
    QVERIFY(forceButton && positionButton);
    QCOMPARE(forceButton->popupMode(), QToolButton::InstantPopup);
    QVERIFY(!forceButton->icon().isNull());
    QVERIFY(forceButton->autoRaise());
    QCOMPARE(menuTexts(forceButton), (QStringList{strCalibrate, strZero, strResetZero}));
    QCOMPARE(menuTexts(positionButton), QStringList{strZero});
    // Row 3 is the first temperature row here, and it has no menu button.
    QVERIFY(!grid->itemAtPosition(3, 3));
    QCOMPARE(value(panel.get(), "lblBigForceValue")->alignment(), Qt::AlignRight | Qt::AlignVCenter);

    std::unique_ptr<ReadoutWidget> aux(ReadoutWidget::create(m_instrument->units().auxDevices, nullptr));
    QCOMPARE(value(aux.get(), "lblBigPressureValue")->minimumWidth(), 250);
    QCOMPARE(menuTexts(static_cast<QToolButton *>(static_cast<QGridLayout *>(aux->layout())->itemAtPosition(0, 3)->widget())),
             (QStringList{strCalibrate, strZero}));
}

void TestReadoutWidget::valuesFollowUnit()
{
    const InstrumentUnits units = m_instrument->units();
    std::unique_ptr<ReadoutWidget> frame(ReadoutWidget::create(units.loadFrame, nullptr));
    std::unique_ptr<ReadoutWidget> volumeter(ReadoutWidget::create(units.cellVolumeter, nullptr));
    std::unique_ptr<ReadoutWidget> aux(ReadoutWidget::create(units.auxDevices, nullptr));
    QCOMPARE(value(frame.get(), "lblBigForceValue")->text(), QStringLiteral("0.0"));

    // The labels are read right after these signals without running the event loop, so the panel
    // has to update them within the emit itself.
    emit units.loadFrame->forceChanged(Force::fromNewtons(1500.0));
    emit units.loadFrame->deformChanged(Length::fromMillimeters(-0.12345));
    emit units.loadFrame->positionChanged(Length::fromMillimeters(12.5));
    emit units.cellVolumeter->pressureChanged(Pressure::fromKilopascals(101.6));
    emit units.cellVolumeter->positionChanged(Length::fromMillimeters(3.0));
    emit units.auxDevices->auxPressureChanged(Pressure::fromKilopascals(101.6));

    // 1500 N is shown as 1.500 kN. Force and lengths get three decimals, so -0.12345 mm becomes
    // -0.123, while pressure is rounded to whole kPa, 101.6 to 102.
    QCOMPARE(value(frame.get(), "lblBigForceValue")->text(), QStringLiteral("1.500"));
    QCOMPARE(value(frame.get(), "lblBigDeformValue")->text(), QStringLiteral("-0.123"));
    QCOMPARE(value(frame.get(), "lblBigPositionValue")->text(), QStringLiteral("12.500"));
    QCOMPARE(value(volumeter.get(), "lblBigPressureValue")->text(), QStringLiteral("102"));
    QCOMPARE(value(volumeter.get(), "lblBigPositionValue")->text(), QStringLiteral("3.000"));
    QCOMPARE(value(aux.get(), "lblBigPressureValue")->text(), QStringLiteral("102"));
    // The other unit of the same kind does not feed this panel.
    emit units.shearDevice->forceChanged(Force::fromNewtons(10.0));
    // Had the shear device's 10 N reached this panel, the label would no longer read 1.500.
    QCOMPARE(value(frame.get(), "lblBigForceValue")->text(), QStringLiteral("1.500"));
}

// Nothing is compared here: the test passes if the signals reach no deleted panel, which would
// show as a crash.
void TestReadoutWidget::unitSignallingAfterPanelIsGone()
{
    LoadFrame *unit = m_instrument->units().loadFrame;
    ReadoutWidget *panel = ReadoutWidget::create(unit, nullptr);
    delete panel;
    emit unit->forceChanged(Force::fromNewtons(10.0));
    emit unit->deformChanged(Length::fromMillimeters(1.0));
    emit unit->positionChanged(Length::fromMillimeters(1.0));
}

void TestReadoutWidget::calibrationThroughFactory()
{
    // Holds the arguments of one factory call, so the test can compare the pointers afterwards.
    struct Call { Sensor *sensor; StepperUnit *stepper; QWidget *parent; };
    QList<Call> calls;
    // The list is captured by reference and must outlive every use of the factory; cleanup()
    // uninstalls it after the test function. The dialog takes the given parent, which is how
    // findChildren on the window can find it below.
    ReadoutWidget::setCalibrationDialogFactory([&calls](Sensor *sensor, StepperUnit *stepper, QWidget *parent) {
        calls.append({sensor, stepper, parent});
        auto *dialog = new QDialog(parent);
        dialog->setWindowTitle(QStringLiteral("Тарирование датчика"));
        return dialog;
    });
    QWidget window;
    LoadFrame *frame = m_instrument->units().loadFrame;
    // The window owns this panel and deletes it at the end of the function, hence the plain
    // pointer.
    ReadoutWidget *panel = ReadoutWidget::create(frame, &window);
    auto *grid = static_cast<QGridLayout *>(panel->layout());
    // Row 1 is the deformation row, which matches sensor(1) of the load frame below.
    QAction *calibrate = entry(static_cast<QToolButton *>(grid->itemAtPosition(1, 3)->widget()), strCalibrate);
    QVERIFY(calibrate && calibrate->isEnabled());

    // Two triggers in a row must open two separate dialogs. That works because the dialogs are not
    // modal and trigger() returns while the first is still open.
    calibrate->trigger();
    calibrate->trigger();
    const QList<QDialog *> dialogs = window.findChildren<QDialog *>();
    QCOMPARE(dialogs.size(), 2);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).sensor, frame->sensor(1));
    QCOMPARE(calls.at(0).stepper, static_cast<StepperUnit *>(nullptr));
    // The dialog's parent is the window around the panel, not the panel itself.
    QCOMPARE(calls.at(0).parent, &window);
    for (QDialog *dialog : dialogs) {
        // The panel appends the name of the quantity to the title that the factory has set.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Тарирование датчика - Деформация"));
        QVERIFY(!dialog->isModal());
        QVERIFY(dialog->isVisible());
    }
    // A QPointer turns null once its dialog is deleted. Closing one dialog must delete that one
    // and leave the other alive.
    QPointer<QDialog> first = dialogs.at(0);
    QPointer<QDialog> second = dialogs.at(1);
    first->close();
    // Runs the event loop until the dialog is gone, since the deletion may come only after close()
    // has returned.
    QTRY_VERIFY(!first);
    QVERIFY(second);
    second->close();
    QTRY_VERIFY(!second);

    // The volumeter's dialog gets the volumeter as its stepper unit.
    Volumeter *volumeter = m_instrument->units().poreVolumeter;
    // This panel has two owners, the pointer and the window. The pointer was declared later and so
    // deletes the panel first, which also takes it off the window's list of children.
    std::unique_ptr<ReadoutWidget> volumeterPanel(ReadoutWidget::create(volumeter, &window));
    auto *volumeterGrid = static_cast<QGridLayout *>(volumeterPanel->layout());
    entry(static_cast<QToolButton *>(volumeterGrid->itemAtPosition(0, 3)->widget()), strCalibrate)->trigger();
    QCOMPARE(calls.last().stepper, static_cast<StepperUnit *>(volumeter));
    QCOMPARE(calls.last().sensor, volumeter->sensor(0));
    // Both earlier dialogs are deleted by now, so the only dialog left under the window is the
    // volumeter's.
    QDialog *last = window.findChildren<QDialog *>().last();
    QCOMPARE(last->windowTitle(), QStringLiteral("Тарирование датчика - Давление"));
    delete last;
}

// Relies on cleanup() having cleared the factory after the previous test. Only the calibrate entry
// depends on the factory; zeroing stays enabled.
void TestReadoutWidget::calibrateDisabledWithoutFactory()
{
    std::unique_ptr<ReadoutWidget> panel(ReadoutWidget::create(m_instrument->units().auxDevices, nullptr));
    auto *grid = static_cast<QGridLayout *>(panel->layout());
    auto *button = static_cast<QToolButton *>(grid->itemAtPosition(0, 3)->widget());
    QVERIFY(!entry(button, strCalibrate)->isEnabled());
    QVERIFY(entry(button, strZero)->isEnabled());
}

// Most rows put a good line first and a line to be skipped after it, so a reader that wrongly
// accepts the second line returns other values than 20.5, 31.0 and 19.8.
void TestReadoutWidget::temperatureLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("fields");
    const QStringList plain{"20.5", "31.0", "19.8"};
    QTest::newRow("four fields") << QByteArray("x;20.5;31.0;19.8\n") << plain;
    // The doubled separator adds no part, so 31.0 is still the third part, and the blanks around
    // each value are trimmed.
    QTest::newRow("blanks and an empty field") << QByteArray(" x ; 20.5 ;; 31.0 ;19.8  \n") << plain;
    QTest::newRow("no newline at the end") << QByteArray("x;20.5;31.0;19.8") << plain;
    QTest::newRow("carriage returns") << QByteArray("x;1;2;3\r\nx;20.5;31.0;19.8\r\n") << plain;
    QTest::newRow("blank-only field shows empty") << QByteArray("x;20.5; ;19.8\n") << QStringList{"20.5", "", "19.8"};
    QTest::newRow("more fields, three shown") << QByteArray("x;20.5;31.0;19.8;7;8\n") << plain;
    QTest::newRow("last data line counts") << QByteArray("a;1;2;3\nb;20.5;31.0;19.8\n\n   \n") << plain;
    // The second line has four parts, so only its leading underscore keeps it out.
    QTest::newRow("header skipped") << QByteArray("x;20.5;31.0;19.8\n_t;a;b;c\n") << plain;
    QTest::newRow("Конец skipped") << QByteArray("x;20.5;31.0;19.8\nКонец;1;2;3\n") << plain;
    QTest::newRow("Продолжительность skipped") << QByteArray("x;20.5;31.0;19.8\nобщая Продолжительность;1;2;3\n")
                                              << plain;
    // The match is case-sensitive, so this line counts as data and its values win as the last
    // ones.
    QTest::newRow("конец in small letters is data") << QByteArray("x;20.5;31.0;19.8\nконец;1;2;3\n")
                                                    << QStringList{"1", "2", "3"};
    QTest::newRow("one part skipped") << QByteArray("x;20.5;31.0;19.8\n12:00\n") << plain;
    QTest::newRow("two parts skipped") << QByteArray("x;20.5;31.0;19.8\nx;1\n") << plain;
    QTest::newRow("three parts skipped") << QByteArray("x;20.5;31.0;19.8\nx;1;2\n") << plain;
    QTest::newRow("adjacent separators counted once") << QByteArray("x;20.5;31.0;19.8\nx;;1;;2\n") << plain;
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("no data line") << QByteArray("_header\nКонец\n") << QStringList{};
}

void TestReadoutWidget::temperatureLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, fields);
    writeFile(Temperatures, content);
    QCOMPARE(ReadoutWidget::readTemperatureFile(Temperatures), fields);
    // The simple reader has to agree on every row, which also checks the expected values of the
    // table.
    QCOMPARE(readWhole(Temperatures), fields);
}

namespace {

struct LoggedLine
{
    QtMsgType type;
    QString text;
};

// A Qt message handler is a plain function pointer, so the lambdas installed below cannot capture
// a local list. They reach this one through the function; each test clears it before use.
QList<LoggedLine> &loggedLines()
{
    static QList<LoggedLine> lines;
    return lines;
}

} // namespace

// The file is optional: an absent one gives no values and no warning.
void TestReadoutWidget::missingFileIsNoWarning()
{
    // The path leads into a subfolder of its own, so a temper.txt in the current directory cannot
    // be read by mistake.
    const QString path = QDir::currentPath() + QStringLiteral("/absent/temper.txt");
    loggedLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) { loggedLines().append({type, text}); });
    const QStringList values = ReadoutWidget::readTemperatureFile(path);
    // The previous handler is put back before the checks, because a failing check returns at once
    // and would leave the recording handler installed.
    qInstallMessageHandler(previous);
    QCOMPARE(values, QStringList());
    QVERIFY(loggedLines().isEmpty());
}

// Panels open side by side without the file: the program log notes its
// absence once, not as a warning, however many panels and seconds.
void TestReadoutWidget::absentFileNotedOnceForEveryPanel()
{
    // The first panel has to read the file once, so that the test covers a file that disappears as
    // well as panels opened without one.
    writeFile(Temperatures, "x;20.5;31.0;19.8\n");
    const InstrumentUnits units = m_instrument->units();
    std::unique_ptr<ReadoutWidget> first(ReadoutWidget::create(units.cellVolumeter, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(value(first.get(), "lblBigTemperatureValue")->text(), QStringLiteral("20.5"), 15000);
    loggedLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &text) { loggedLines().append({type, text}); });
    // Removed only after the handler is installed, so that the note about the absence cannot be
    // missed.
    QFile::remove(Temperatures);
    std::unique_ptr<ReadoutWidget> second(ReadoutWidget::create(units.loadFrame, nullptr));
    std::unique_ptr<ReadoutWidget> third(ReadoutWidget::create(units.auxDevices, nullptr));
    // Three readings of the second at least.
    QTest::qWait(3500);
    qInstallMessageHandler(previous);
    // Counts only messages that name the file; other messages in this time do not matter.
    int noted = 0;
    for (const LoggedLine &line : qAsConst(loggedLines())) {
        if (!line.text.contains(QStringLiteral("temper.txt")))
            continue;
        ++noted;
        QVERIFY2(line.type != QtWarningMsg && line.type != QtCriticalMsg, qPrintable(line.text));
    }
    // One note for three panels: none at all fails as well, and so does one for each panel.
    QCOMPARE(noted, 1);
    // What was read stays shown.
    QCOMPARE(value(first.get(), "lblBigTemperatureValue")->text(), QStringLiteral("20.5"));
}

void TestReadoutWidget::windows1251File()
{
    QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251");
    QVERIFY(cp1251);
    // The values use decimal commas and must come back as written, not as numbers. The closing
    // line also has four parts, so if its first word were decoded wrongly, its fields would
    // replace the expected ones.
    const QString text = QStringLiteral("_Журнал температур\nДатчики;20,5;31,0;19,8\nКонец записи;в;12;00\n");
    writeFile(Temperatures, cp1251->fromUnicode(text));
    QCOMPARE(ReadoutWidget::readTemperatureFile(Temperatures), (QStringList{"20,5", "31,0", "19,8"}));
    // The same file in UTF-8.
    writeFile(Temperatures, text.toUtf8());
    QCOMPARE(ReadoutWidget::readTemperatureFile(Temperatures), (QStringList{"20,5", "31,0", "19,8"}));
}

void TestReadoutWidget::largeFileReadFromEnd()
{
    // About 100 MB of lines, the last data line far from the end.
    QFile file(Temperatures);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray block;
    // A line has 35 bytes, so a block has 140,000 and the loop below writes 749 blocks to pass 100
    // MB.
    for (int i = 0; i < 4000; ++i)
        block += "12.03.2026 10:00:00;20.1;30.2;19.3\n";
    while (file.size() < 100LL * 1024 * 1024)
        QVERIFY(file.write(block) == block.size());
    // Differs from the filler lines in all three values, so an answer taken from an earlier line
    // is noticed.
    file.write("12.03.2026 10:00:01;21.5;32.0;18.8\n");
    QByteArray tail;
    // These 4000 lines hold no data: "x;1" has too few parts and the other starts with an
    // underscore. They put about 70,000 bytes between the last data line and the end, which a
    // backward reader must cross.
    for (int i = 0; i < 2000; ++i)
        tail += "x;1\n_comment line of the logger;;;\n";
    tail += "Конец;1;2;3\n";
    file.write(tail);
    // Closed before reading, because the readers open the file by name and would miss bytes still
    // in the write buffer.
    file.close();
    const QStringList expected{"21.5", "32.0", "18.8"};
    QCOMPARE(ReadoutWidget::readTemperatureFile(Temperatures), expected);
    QCOMPARE(readWhole(Temperatures), expected);
    QFile::remove(Temperatures);
}

void TestReadoutWidget::panelShowsTemperatures()
{
    writeFile(Temperatures, "x;20.5;31.0;19.8\n");
    std::unique_ptr<ReadoutWidget> panel(ReadoutWidget::create(m_instrument->units().cellVolumeter, nullptr));
    const QList<QLabel *> labels = panel->findChildren<QLabel *>(QStringLiteral("lblBigTemperatureValue"));
    // Waits for the first label only; the other two are checked at once, so one reading must set
    // all three.
    QTRY_COMPARE_WITH_TIMEOUT(labels.at(0)->text(), QStringLiteral("20.5"), 15000);
    QCOMPARE(labels.at(1)->text(), QStringLiteral("31.0"));
    QCOMPARE(labels.at(2)->text(), QStringLiteral("19.8"));
    // A line that is skipped leaves the labels as they are.
    writeFile(Temperatures, "x;1;2\n");
    // Long enough for the panel to read the changed file at least once; otherwise the unchanged
    // label would prove nothing.
    QTest::qWait(1300);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("20.5"));
}

void TestReadoutWidget::emptyFileKeepsInitialValues()
{
    // An empty file yields no fields, and the panel must then leave its labels alone instead of
    // clearing them.
    writeFile(Temperatures, QByteArray());
    std::unique_ptr<ReadoutWidget> panel(ReadoutWidget::create(m_instrument->units().auxDevices, nullptr));
    QTest::qWait(1300);
    for (QLabel *label : panel->findChildren<QLabel *>(QStringLiteral("lblBigTemperatureValue")))
        QCOMPARE(label->text(), QStringLiteral("0.0"));
}

QTEST_MAIN(TestReadoutWidget)
#include "tst_readoutwidget.moc"
