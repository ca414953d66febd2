// The processing data file: its exact form, a save and load that give back
// what was saved, and files that must change nothing.

#include "ConsProcCalc.h"
#include "ConsProcData.h"
#include "ConsProcPluginInstance.h"
#include "Dialogs.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Round trips of a processing record through files in a temporary folder, judged mostly by
// comparing bytes. A filled calculation is written, read into a second one and written again, or
// its file is damaged first and the reader must refuse it. Refusal is checked from both sides: the
// call returns 0, and a snapshot of the target taken before the read equals one taken after.
// Message boxes are caught by a recorder, which has to exist before the call that may raise them.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// By default a failed QVERIFY here leaves only this helper: the test is marked as failed, but the
// calling function carries on with its next line.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The worked square-root curve, processed by both methods and committed.
void fill(ConsProcCalc &calc)
{
    calc.setH(2.0);
    calc.setFt(1.15);
    for (int i = 1; i <= 20; ++i) {
        // s is the square root of the time, so the curve is two straight lines over it that meet
        // at s = 5: point 10 is strain 0.05 at time 25, point 20 is strain 0.06 at time 100.
        const double s = 0.5 * i;
        calc.addPoint({i, s <= 5 ? 0.01 * s : 0.05 + 0.002 * (s - 5), s * s});
    }
    calc.setAbLimitValtype(LimitAuto);
    calc.setAbMethod(LineByTwoPoints);
    calc.setC1LimitValtype(LimitAuto);
    calc.setC1Method(LineLeastSquares);
    calc.setC2LimitValtype(LimitUserPoints);
    calc.setC2Method(LineLeastSquares);
    // The C2 limits are user points, so the strains that bound the line have to be set before
    // method 2 runs. 0.055 is point 15 (s = 7.5, time 56.25) and 0.06 is the last point.
    calc.internalData().Meth2C2LineP0_Y = 0.055;
    calc.internalData().Meth2C2LineP1_Y = 0.06;
    calc.recalcMethod1();
    calc.recalcMethod2();
    // Committing comes after both recalculations, so that the committed and published copies,
    // which the tests read back after a load, hold their outcome.
    calc.commitInternalData();
    calc.commitUserChoice();
    calc.commitMeth1Results();
    calc.commitMeth2Results();
}

// What a read must leave alone, compared as the file would show it.
QByteArray snapshot(ConsProcCalc &calc, const QString &path)
{
    if (!writeConsProcData(path, &calc, AllData, {}))
        return QByteArray("not written");
    return readAll(path);
}

// Collects the text of each box and answers it with Close, so no test waits for a person. The
// lambda holds this object's address, so a recorder must not be copied or moved. texts stands
// before responder so that it is built first and destroyed last.
struct BoxRecorder
{
    QStringList texts;
    Dialogs::ScopedResponder responder{[this](const Dialogs::Request &request) {
        texts << request.text;
        return Dialogs::Button(Dialogs::Close);
    }};
};

} // namespace

class TestConsProcData : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void exactForm();
    void saveLoadSave();
    void groupsAndModes();
    void missingGroup_data();
    void missingGroup();
    void badFiles_data();
    void badFiles();
    void recordWithoutItsValues();
    void choicesStartFromTheRecord();
    void zeroTimeWritesNoInfinity();
    void instanceReportsFailures();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // One folder serves the whole run and is deleted with the test object. Names such as good.xml
    // and before.xml are used again by later tests and rows, so each test writes its files before
    // reading them.
    QTemporaryDir m_dir;
};

void TestConsProcData::exactForm()
{
    ConsProcCalc calc;
    fill(calc);
    QCOMPARE(writeConsProcData(path("worked.xml"), &calc, AllData, {}), 1);
    const QByteArray written = readAll(path("worked.xml"));
    const QByteArray expected = readAll(QStringLiteral(CONSPROC_FIXTURES "/worked.xml"));
    // The differing text is saved before the checks below, because the first failing check leaves
    // the function. It goes to the working folder since the temporary one is deleted.
    if (written != expected) {
        // Left in the test's working folder for a look.
        QFile actual(QStringLiteral("worked.actual.xml"));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(written);
    }
    // readAll gives an empty array for a file it cannot open, so this tells a missing fixture from
    // a difference in form.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(written, expected);
}

void TestConsProcData::saveLoadSave()
{
    ConsProcCalc calc;
    fill(calc);
    QCOMPARE(writeConsProcData(path("first.xml"), &calc, AllData, {}), 1);
    ConsProcCalc loaded;
    QCOMPARE(readConsProcData(path("first.xml"), &loaded, AllData, {}), 1);
    QVERIFY(loaded.publishedMeth1Results().published);
    QCOMPARE(loaded.size(), 20);
    QCOMPARE(writeConsProcData(path("second.xml"), &loaded, AllData, {}), 1);
    QCOMPARE(readAll(path("second.xml")), readAll(path("first.xml")));
}

void TestConsProcData::groupsAndModes()
{
    ConsProcCalc calc;
    fill(calc);
    QCOMPARE(writeConsProcData(QString(), &calc, AllData, {}), 0);
    QCOMPARE(readConsProcData(QString(), &calc, AllData, {}), 0);
    // The mode selects groups by its last argument, and here that is empty. The file is still
    // written and counts as a success: a root element with all five flags false.
    QCOMPARE(writeConsProcData(path("none.xml"), &calc, SelectedData, {}), 1);
    QCOMPARE(readAll(path("none.xml")),
             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ConsProcData CalcParams=\"false\" "
                        "ExperimentData=\"false\" UserChoice=\"false\" CalcResults=\"false\" "
                        "InternalCalcData=\"false\"/>\n"));
    QCOMPARE(writeConsProcData(path("all.xml"), &calc, AllData, {}), 1);
    QCOMPARE(writeConsProcData(path("exist.xml"), &calc, AllExistData, {}), 1);
    // The filled record has every group, so writing what exists and writing everything must give
    // the same bytes.
    QCOMPARE(readAll(path("exist.xml")), readAll(path("all.xml")));
    // The five flags follow the order of the root's attributes: parameters, experiment data, user
    // choice, results, internal data.
    QCOMPARE(writeConsProcData(path("params.xml"), &calc, true, false, false, false, false), 1);
    QVERIFY(readAll(path("params.xml")).contains("<h value=\"2\"/>"));
    QVERIFY(!readAll(path("params.xml")).contains("<Record"));

    // Only the parameters, read into a fresh record.
    ConsProcCalc other;
    QCOMPARE(readConsProcData(path("all.xml"), &other, true, false, false, false, false), 1);
    QCOMPARE(other.h(), 2.0);
    QCOMPARE(other.ft(), 1.15);
    QCOMPARE(other.size(), 0);

    // A failed write keeps the file as it was.
    QCOMPARE(writeConsProcData(m_dir.path(), &calc, AllData, {}), 0);
}

void TestConsProcData::missingGroup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("boxes");
    // Reading all data demands every group, so one missing group refuses the file with a box.
    // Reading existing data takes the groups that are there and stays silent.
    QTest::newRow("all data") << int(AllData) << 0 << 1;
    QTest::newRow("all existing data") << int(AllExistData) << 1 << 0;
}

void TestConsProcData::missingGroup()
{
    QFETCH(int, mode);
    ConsProcCalc calc;
    fill(calc);
    QCOMPARE(writeConsProcData(path("source.xml"), &calc, AllData, {}), 1);
    QByteArray text = readAll(path("source.xml"));
    // Just the root's flag is changed and the choice elements stay in the text, so the refusal
    // comes from the flag and not from absent elements.
    text.replace("UserChoice=\"true\"", "UserChoice=\"false\"");
    writeText(path("nochoice.xml"), text);

    ConsProcCalc target;
    // Differs from the 2.0 in the file, so parameters applied before the refusal would show in the
    // snapshot.
    target.setH(3.5);
    const QByteArray before = snapshot(target, path("before.xml"));
    BoxRecorder boxes;
    QTEST(readConsProcData(path("nochoice.xml"), &target, ConsProcDataMode(mode), {}), "result");
    QTEST(boxes.texts.size(), "boxes");
    if (mode == AllData) {
        QCOMPARE(boxes.texts.first(),
                 QString::fromUtf8("Ошибка файла. В файле отсутствуют параметры, выбираемые пользователем!"));
        QCOMPARE(snapshot(target, path("after.xml")), before);
    } else {
        QCOMPARE(target.h(), 2.0);
        QCOMPARE(target.size(), 20);
        QCOMPARE(target.committedUserChoice().C2Method, 0);
    }
}

void TestConsProcData::badFiles_data()
{
    ConsProcCalc calc;
    fill(calc);
    QVERIFY(writeConsProcData(path("good.xml"), &calc, AllData, {}));
    const QByteArray good = readAll(path("good.xml"));
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("truncated") << good.left(good.size() * 2 / 3);
    // The cut falls exactly where the choices begin, so the parameters before it are whole. A
    // reader that applied values as it met them would already have changed the target.
    QTest::newRow("truncated after the parameters") << good.left(good.indexOf("<UserChoice_Method1"));
    // Well-formed XML with a plausible h under a foreign root: the 9 must not reach the record.
    QTest::newRow("no root") << QByteArray("<?xml version=\"1.0\"?>\n<Other><CalcParams><h value=\"9\"/></CalcParams>"
                                           "</Other>\n");
    QTest::newRow("garbage") << QByteArray("\x01\x02 this is not xml <<<>>>");
    QTest::newRow("empty") << QByteArray();
}

void TestConsProcData::badFiles()
{
    QFETCH(QByteArray, text);
    writeText(path("bad.xml"), text);
    ConsProcCalc target;
    target.setH(3.5);
    // With a point of its own, the target would show records that were cleared or added as well as
    // a changed h.
    target.addPoint({1, 0.5, 1.0});
    const QByteArray before = snapshot(target, path("before.xml"));
    QCOMPARE(readConsProcData(path("bad.xml"), &target, AllData, {}), 0);
    // Both modes read into the same target without a reset, so the one snapshot below covers both.
    QCOMPARE(readConsProcData(path("bad.xml"), &target, AllExistData, {}), 0);
    QCOMPARE(snapshot(target, path("after.xml")), before);
    QCOMPARE(readConsProcData(path("missing.xml"), &target, AllData, {}), 0);
}

void TestConsProcData::recordWithoutItsValues()
{
    ConsProcCalc calc;
    fill(calc);
    QVERIFY(writeConsProcData(path("good.xml"), &calc, AllData, {}));
    QByteArray text = readAll(path("good.xml"));
    const int at = text.indexOf("<Record n=\"5\"");
    // The first eps= after the start of record 5 is that record's own. Renaming the attribute
    // keeps the XML well formed, so the refusal is due to the missing value alone.
    text.replace(text.indexOf("eps=", at), 3, "xyz");
    writeText(path("noeps.xml"), text);
    ConsProcCalc target;
    const QByteArray before = snapshot(target, path("before.xml"));
    QCOMPARE(readConsProcData(path("noeps.xml"), &target, AllData, {}), 0);
    QCOMPARE(snapshot(target, path("after.xml")), before);
}

void TestConsProcData::choicesStartFromTheRecord()
{
    writeText(path("method1only.xml"),
              "<ConsProcData UserChoice=\"true\"><UserChoice_Method1><ABMethod value=\"2\"/>"
              "</UserChoice_Method1></ConsProcData>");
    ConsProcCalc target;
    // Values the file does not name: ABMethod becomes the file's 2, while the C1 limit type stays
    // 2 and the C1 method stays 3.
    target.setCommittedUserChoice(1, 2, 1, 0, 3, 1);
    QCOMPARE(readConsProcData(path("method1only.xml"), &target, false, false, true, false, false), 1);
    const ConsProcUserChoice choice = target.committedUserChoice();
    QCOMPARE(choice.ABMethod, 2);
    QCOMPARE(choice.ABLimitValtype, 1);
    QCOMPARE(choice.C1LimitValtype, 2);
    QCOMPARE(choice.C1Method, 3);
    QCOMPARE(choice.C2Method, 1);

    // Missing results and internal values read as 0, false and -1.
    writeText(path("sparse.xml"),
              "<ConsProcData CalcResults=\"true\" InternalCalcData=\"true\"><CalcResults_Method1>"
              "<t50 value=\"4\" valid=\"true\"/></CalcResults_Method1><InternalCalcData>"
              "<MaxEpsylon value=\"0.5\"/></InternalCalcData></ConsProcData>");
    ConsProcCalc sparse;
    // Results, unlike choices, do not start from the record: this valid Cv of 9 is absent from the
    // file and must come back as 0 and not valid.
    Meth1Results stale;
    stale.Cv = 9;
    stale.CvValid = true;
    sparse.setPublishedMeth1Results(stale);
    QCOMPARE(readConsProcData(path("sparse.xml"), &sparse, false, false, false, true, true), 1);
    QCOMPARE(sparse.publishedMeth1Results().Cv, 0.0);
    QVERIFY(!sparse.publishedMeth1Results().CvValid);
    QVERIFY(sparse.publishedMeth1Results().published);
    QCOMPARE(sparse.publishedMeth1Results().t50, 4.0);
    QCOMPARE(sparse.committedInternalData().MaxEpsylon, 0.5);
    // -1 means no point, since 0 would be the index of the first one.
    QCOMPARE(sparse.committedInternalData().Meth1ABLineP0_Idx, -1);
}

void TestConsProcData::zeroTimeWritesNoInfinity()
{
    ConsProcCalc calc;
    calc.setH(2.0);
    // Time 0 has no finite logarithm, which is what could put an infinity into the file.
    calc.addPoint({0, 0.0, 0.0});
    for (int i = 1; i <= 40; ++i)
        calc.addPoint({i, 0.001 * std::sqrt(double(i)), i * 2.0});
    calc.setC1LimitValtype(LimitAuto);
    calc.setC2LimitValtype(LimitAuto);
    calc.recalcMethod1();
    calc.recalcMethod2();
    calc.commitInternalData();
    calc.commitMeth1Results();
    calc.commitMeth2Results();
    QCOMPARE(writeConsProcData(path("zero.xml"), &calc, AllData, {}), 1);
    // Lower case catches every spelling of the two words. The search covers the whole text, so an
    // element or attribute name containing either would fail it too.
    const QByteArray text = readAll(path("zero.xml")).toLower();
    QVERIFY(!text.contains("inf"));
    QVERIFY(!text.contains("nan"));
}

void TestConsProcData::instanceReportsFailures()
{
    BoxRecorder boxes;
    ConsProcPluginInstance instance;
    instance.saveToFile(QString());
    QCOMPARE(boxes.texts, QStringList{QString::fromUtf8("Не удалось сохранить данные в файл\n")});
    boxes.texts.clear();
    // Three more groups are missing after the experiment data, yet the reader stops at the first
    // and shows one box. The second box comes from the instance, which adds the file name.
    writeText(path("nochoice.xml"), "<ConsProcData CalcParams=\"true\"/>");
    instance.loadFromFile(path("nochoice.xml"));
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.at(0), QString::fromUtf8("Ошибка файла. В файле отсутствуют данные эксперимента!"));
    QCOMPARE(boxes.texts.at(1), QString::fromUtf8("Не удалось считать данные из файла\n") + path("nochoice.xml"));
    boxes.texts.clear();
    writeText(path("garbage.xml"), "garbage");
    // Text that is not XML fails without a box from the reader, so only the instance's message
    // remains.
    instance.loadFromFile(path("garbage.xml"));
    QCOMPARE(boxes.texts, QStringList{QString::fromUtf8("Не удалось считать данные из файла\n") + path("garbage.xml")});
    // The reserved operation and the window refreshes do nothing.
    QCOMPARE(instance.reservedOperation(nullptr), 0);
    QVERIFY(!instance.refreshMethod1Window());
    QVERIFY(!instance.refreshMethod2Window());
}

// Supplies main. The moc include has to follow because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestConsProcData)
#include "tst_consprocdata.moc"
