/*
 * Checks how table cells look and how they are edited, from the delegate alone up to real clicks
 * and key presses in a shown editor. The text tests build a delegate by kind and compare its
 * displayText with an exact string. The round-trip tests drive createEditor, setEditorData and
 * setModelData by hand on a one-cell model, then read the cell back. The last test goes through
 * the whole path of view, editor, Return key and warning box. All of them run after initTestCase,
 * which registers the cell types and makes Russian the default locale.
 */
#include "AdvancedSaturationModel.h"
#include "Dialogs.h"
#include "ItemDelegates.h"
#include "KinematicLoadingModel.h"
#include "Measurements.h"
#include "OneRowEditors.h"
#include "RelaxationLoadingModel.h"
#include "SteppedModelEditor.h"
#include "StepCells.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <memory>

using Measurements::TimeInterval;
using Measurements::TimeLongInterval;

class TestItemDelegates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        StepCells::registerMetaTypes();
        // The Russian locale writes a decimal comma while the expected texts have a point, so a
        // delegate that formatted numbers by the default locale would fail here.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void cellTexts_data();
    void cellTexts();
    void spinBoxEditorSettings();
    void weightedRoundTrip();
    void weightedUnitSwitchConvertsNothing();
    void multiKeepsUnit();
    void relaxationTimeCommittedUnchanged();
    void textDurationOpensAsText();
    void partialHourField();
    void longShortDurationHeldNotWrapped();
    void noEditorForReadOnlyDelegates();
    void wordWrapRowGrows();
    void typedNumberKeptOrRefused_data();
    void typedNumberKeptOrRefused();

private:
    // Stores the value in a one-cell model, reads it back and asks the delegate for its text. The
    // view does not take ownership of the delegate, so the caller keeps it and must delete it.
    static QString shown(QStyledItemDelegate *delegate, const QVariant &value)
    {
        // Through a view cell, as the operator sees it.
        QStandardItemModel model(1, 1);
        // QStandardItemModel keeps display and edit data as one value, so the other tests can
        // write with the default edit role and still read the cell through data().
        model.setData(model.index(0, 0), value, Qt::DisplayRole);
        QTableView view;
        view.setModel(&model);
        view.setItemDelegateForColumn(0, delegate);
        return delegate->displayText(model.index(0, 0).data(), QLocale());
    }
};

// The kind column is a key that cellTexts turns into a delegate; a trailing 0 means the same
// delegate with setDecimals(0). A new kind needs a branch there too.
void TestItemDelegates::cellTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("spin 50 kPa") << "spin0" << QVariant(50.0) << QString("50 кПа");
    QTest::newRow("spin without setters") << "spin" << QVariant(1.5) << QString("1.500 кПа");
    // Only a true zero reads as "авто" here. The next row, 0.4 at no decimals, also rounds to 0
    // but must show "0 кПа", so the choice is made on the value and not on its rounded text.
    QTest::newRow("auto zero") << "auto0" << QVariant(0.0) << QString("авто");
    QTest::newRow("auto 0.4 at 0 decimals") << "auto0" << QVariant(0.4) << QString("0 кПа");
    QTest::newRow("auto 0.0001") << "auto" << QVariant(0.0001) << QString("0.000 кПа");
    // These rows pin the limit of "авто" for pairs: 0.00001 and negative numbers are automatic,
    // while 0.00002 is already a number, though it prints as 0.00 %. NaN is not taken for
    // automatic either.
    QTest::newRow("autosuffix 0.00001") << "autosuffix" << StepCells::weighted(1, 0.00001) << QString("авто");
    QTest::newRow("autosuffix negative") << "autosuffix" << StepCells::weighted(0, -3.0) << QString("авто");
    QTest::newRow("autosuffix 0.00002") << "autosuffix" << StepCells::weighted(1, 0.00002) << QString("0.00 %");
    QTest::newRow("autosuffix NaN") << "autosuffix" << StepCells::weighted(1, std::nan(""))
                                    << QString("nan %");
    QTest::newRow("weighted percent") << "weighted" << StepCells::weighted(1, 0.15) << QString("0.15 %");
    QTest::newRow("weighted mm") << "weighted" << StepCells::weighted(0, 1234.5) << QString("1234.500 мм");
    // Unit 5 lies outside the two-unit list. The text then has no decimals and an empty unit, so
    // 2.7 becomes "3 " with the trailing space kept.
    QTest::newRow("weighted unknown unit") << "weighted" << StepCells::weighted(5, 2.7) << QString("3 ");
    QTest::newRow("multi percent") << "multi" << StepCells::weighted(1, 12.5) << QString("12.50 %");
    // The combo box has three entries, so 2 is the last valid index; 3 and -1, just past either
    // end, give an empty text.
    QTest::newRow("combo 2") << "combo" << QVariant(2) << QString("стабилизация");
    QTest::newRow("combo 3") << "combo" << QVariant(3) << QString();
    QTest::newRow("combo -1") << "combo" << QVariant(-1) << QString();
    QTest::newRow("time 90 s") << "time" << QVariant::fromValue(TimeInterval(90)) << QString("00 ч 01 м 30 с");
    // Hours run past 24 and are not turned into days or wrapped: 30 h stays 30 h.
    QTest::newRow("time 30 h") << "time" << QVariant::fromValue(TimeInterval::fromHoursMinutesSeconds(30, 0, 0))
                               << QString("30 ч 00 м 00 с");
    // A cell may hold text in place of a duration, and that text is shown as it stands; a value
    // that is neither gives "--".
    QTest::newRow("time text") << "time" << QVariant(QString("00 ч 15 м 00 с")) << QString("00 ч 15 м 00 с");
    QTest::newRow("time neither") << "time" << QVariant::fromValue(QSize(1, 2)) << QString("--");
    QTest::newRow("long text unchanged") << "long" << QVariant(QString("100% консолидация"))
                                         << QString("100% консолидация");
    // The long form ends in a Latin c and the short form in a Cyrillic с. The texts are compared
    // exactly, so retyping one of these letters on another keyboard layout breaks the match.
    QTest::newRow("long duration") << "long"
                                   << QVariant::fromValue(TimeLongInterval::fromDaysHoursMinutesSeconds(2, 3, 4, 5))
                                   << QString("02 д 03 ч 04 м 05 c");
    QTest::newRow("long neither") << "long" << QVariant::fromValue(QSize(1, 2)) << QString("--");
}

void TestItemDelegates::cellTexts()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    std::unique_ptr<QStyledItemDelegate> d;
    // Both pointers convert to a common type, so the decimals are set in one place for the plain
    // and the automatic delegate.
    if (kind == "spin0" || kind == "auto0") {
        auto *s = kind == "spin0" ? new SpinBoxDelegate("кПа", 9999) : new SpinBoxDelegateAuto("кПа", 9999);
        s->setDecimals(0);
        d.reset(s);
    } else if (kind == "spin") {
        d.reset(new SpinBoxDelegate("кПа", 9999));
    } else if (kind == "auto") {
        d.reset(new SpinBoxDelegateAuto("кПа", 9999));
    } else if (kind == "autosuffix") {
        d.reset(new SpinBoxDelegateAutoSuffix({"кПа", "%"}, {0, 2}));
    } else if (kind == "weighted") {
        d.reset(new WeightedDelegate({"мм", "%"}, {3, 2}, 100));
    } else if (kind == "multi") {
        d.reset(new SpinBoxDelegateMulti({"кПа", "%"}, {0, 2}));
    } else if (kind == "combo") {
        d.reset(new ComboBoxDelegate({"вручную", "время", "стабилизация"}));
    } else if (kind == "time") {
        d.reset(new TimeIntervalDelegate);
    } else if (kind == "long") {
        d.reset(new TimeLongIntervalDelegate);
    }
    // A misspelt kind matches no branch, leaves the pointer null and stops the row here.
    QVERIFY(d);
    const QString text = shown(d.get(), value);
    QCOMPARE(text, expected);
    // Applies to each row, whatever its kind: no cell text may carry the decimal comma of the
    // default locale.
    QVERIFY(!text.contains(QLatin1Char(',')));
}

// Compares a delegate whose decimals were set with one left at its defaults. The range comes from
// the constructor's maximum with 0 as the lower end, and the suffix in the box gains a leading
// space before the unit.
void TestItemDelegates::spinBoxEditorSettings()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), 50.0);
    // The host is the editor's parent and is declared first, so the unique_ptr deletes the editor
    // before the host goes. In the other order the host would delete its child and the pointer
    // would delete it again.
    QWidget host;

    SpinBoxDelegate set("кПа", 9999);
    set.setDecimals(0);
    std::unique_ptr<QWidget> e(set.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    set.setEditorData(e.get(), model.index(0, 0));
    auto *box = qobject_cast<QDoubleSpinBox *>(e.get());
    QVERIFY(box);
    QCOMPARE(box->suffix(), QString(" кПа"));
    QCOMPARE(box->minimum(), 0.0);
    QCOMPARE(box->maximum(), 9999.0);
    QCOMPARE(box->value(), 50.0);

    // Without setters the box has 3 decimals and a step of 0.005, which agrees with the "1.500
    // кПа" row of cellTexts.
    SpinBoxDelegate plain("кПа", 9999);
    std::unique_ptr<QWidget> e2(plain.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    plain.setEditorData(e2.get(), model.index(0, 0));
    auto *box2 = qobject_cast<QDoubleSpinBox *>(e2.get());
    QCOMPARE(box2->decimals(), 3);
    QCOMPARE(box2->singleStep(), 0.005);
}

namespace {

// Returns the unit index and number of the only cell, for comparing as one pair.
WeightedValue pairAt(const QAbstractItemModel &model)
{
    return model.index(0, 0).data(Qt::EditRole).value<WeightedValue>();
}

} // namespace

// Opens and commits a cell without touching it. The number 0.125 fits three decimals and is exact
// in binary, so the pair can be compared for equality.
void TestItemDelegates::weightedRoundTrip()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), StepCells::weighted(0, 0.125));
    WeightedDelegate d({"мм"}, {3}, 100);
    QWidget host;
    std::unique_ptr<QWidget> e(d.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    d.setEditorData(e.get(), model.index(0, 0));
    d.setModelData(e.get(), &model, model.index(0, 0));
    QCOMPARE(pairAt(model), WeightedValue(0, 0.125));
}

// Opens a percent cell, commits it untouched, then changes only the unit. The number must not be
// converted between units; what is written is the number the box shows under the new unit.
void TestItemDelegates::weightedUnitSwitchConvertsNothing()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), StepCells::weighted(1, 0.15));
    WeightedDelegate d({"кПа", "%"}, {0, 2}, 100);
    QWidget host;
    std::unique_ptr<QWidget> w(d.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    auto *e = qobject_cast<WeightedDelegateEditor *>(w.get());
    QVERIFY(e);
    d.setEditorData(e, model.index(0, 0));
    QCOMPARE(e->value(), 0.15);
    QCOMPARE(e->unitBox()->currentText(), QString("%"));
    // The upper limit of the number box is the third constructor argument of the delegate.
    QCOMPARE(e->valueBox()->maximum(), 100.0);
    d.setModelData(e, &model, model.index(0, 0));
    QCOMPARE(pairAt(model), WeightedValue(1, 0.15));

    e->setUnitIndex(0);
    QCOMPARE(e->valueBox()->decimals(), 0);
    QCOMPARE(e->valueBox()->singleStep(), 1.0);
    // Read after the switch on purpose: unit 0 has no decimals, so the box cannot go on showing
    // 0.15. The expected pair is therefore unit 0 with whatever the box now holds, not a fixed
    // number.
    const double shownValue = e->valueBox()->value();
    d.setModelData(e, &model, model.index(0, 0));
    QCOMPARE(pairAt(model), WeightedValue(0, shownValue));
}

// This editor is a bare spin box with no way to choose a unit, so committing must keep the unit
// already in the cell: (1, 12.5) edited to 40 becomes (1, 40).
void TestItemDelegates::multiKeepsUnit()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), StepCells::weighted(1, 12.5));
    SpinBoxDelegateMulti d({"кПа", "%"}, {0, 2});
    QWidget host;
    std::unique_ptr<QWidget> e(d.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    d.setEditorData(e.get(), model.index(0, 0));
    auto *box = qobject_cast<QDoubleSpinBox *>(e.get());
    QCOMPARE(box->suffix(), QString(" %"));
    QCOMPARE(box->decimals(), 2);
    box->setValue(40);
    d.setModelData(e.get(), &model, model.index(0, 0));
    QCOMPARE(pairAt(model), WeightedValue(1, 40.0));
}

// The relaxation time cell hands out text; opening it and committing it
// unchanged must not write zero over the step's time.
void TestItemDelegates::relaxationTimeCommittedUnchanged()
{
    RelaxationLoadingModel model;
    // Makes sure row 0 exists, whether or not a new model starts with a step.
    if (model.rowCount() == 0)
        model.insertStep(QModelIndex());
    // The criterion is switched to duration before the time cell is read; the cell then hands out
    // text with 15 minutes in it, which the rest of the test relies on.
    const QModelIndex criterion = model.index(0, RelaxationLoadingModel::CriterionColumn);
    QVERIFY(model.setData(criterion, int(StepCells::Duration)));
    const QModelIndex time = model.index(0, RelaxationLoadingModel::TimeColumn);
    const QVariant before = time.data();
    QVERIFY(before.toString().contains("15 м"));

    TimeIntervalDelegate d;
    QWidget host;
    std::unique_ptr<QWidget> e(d.createEditor(&host, QStyleOptionViewItem(), time));
    d.setEditorData(e.get(), time);
    QCOMPARE(qobject_cast<QLineEdit *>(e.get())->text(), QString("00 ч 15 м 00 с"));
    d.setModelData(e.get(), &model, time);
    QCOMPARE(time.data(), before);

    // An edit that changes the text is written.
    auto *edit = qobject_cast<QLineEdit *>(e.get());
    // Selecting everything first makes the typed digits replace the old ones from the first place.
    // The mask skips its fixed letters, so 002000 fills the fields as 00 h, 20 min, 00 s.
    edit->selectAll();
    QTest::keyClicks(edit, "002000");
    // Typing sets the modified flag of a QLineEdit, while setText clears it; the flag tells an
    // edit by the operator from text that was only loaded.
    QVERIFY(edit->isModified());
    d.setModelData(edit, &model, time);
    QVERIFY(time.data().toString().contains("20 м"));
}

// A cell holding text rather than a duration must open with that same text in the long mask, and
// an unchanged commit must give the same text back.
void TestItemDelegates::textDurationOpensAsText()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QString("01 д 02 ч 03 м 04 c"));
    TimeLongIntervalDelegate d;
    QWidget host;
    std::unique_ptr<QWidget> e(d.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    d.setEditorData(e.get(), model.index(0, 0));
    auto *edit = qobject_cast<QLineEdit *>(e.get());
    QCOMPARE(edit->inputMask(), QString("99 д 99 ч 99 м 99 c"));
    QCOMPARE(edit->text(), QString("01 д 02 ч 03 м 04 c"));
    d.setModelData(edit, &model, model.index(0, 0));
    QCOMPARE(model.index(0, 0).data().toString(), QString("01 д 02 ч 03 м 04 c"));
}

// A half-filled hour field is read by the digits it has: a lone 5 in the first place means 5 h, or
// 18000 s, and not 50 h. The minutes and seconds left blank count as zero.
void TestItemDelegates::partialHourField()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(TimeInterval(0)));
    TimeIntervalDelegate d;
    QWidget host;
    std::unique_ptr<QWidget> e(d.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    auto *edit = qobject_cast<QLineEdit *>(e.get());
    QCOMPARE(edit->inputMask(), QString("99 ч 99 м 99 с"));
    // Under an input mask, clear() empties the digit places but leaves the fixed letters, so the
    // cursor must be put back to 0 for the key to land in the hours.
    edit->clear();
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, "5");
    d.setModelData(edit, &model, model.index(0, 0));
    QCOMPARE(model.index(0, 0).data().value<TimeInterval>().toSeconds(), 5 * 3600.0);
}

// A duration of 30 h does not fit a time of day, so it must pass through the editor without
// becoming 6 h. Beyond the two hour digits the short form is held at its highest value.
void TestItemDelegates::longShortDurationHeldNotWrapped()
{
    QStandardItemModel model(1, 1);
    const TimeInterval thirty = TimeInterval::fromHoursMinutesSeconds(30, 0, 0);
    model.setData(model.index(0, 0), QVariant::fromValue(thirty));
    TimeIntervalDelegate d;
    QWidget host;
    std::unique_ptr<QWidget> e(d.createEditor(&host, QStyleOptionViewItem(), model.index(0, 0)));
    d.setEditorData(e.get(), model.index(0, 0));
    auto *edit = qobject_cast<QLineEdit *>(e.get());
    QCOMPARE(edit->text(), QString("30 ч 00 м 00 с"));
    edit->setModified(true);   // committed as if retyped: still 30 h
    d.setModelData(edit, &model, model.index(0, 0));
    QCOMPARE(model.index(0, 0).data().value<TimeInterval>().toSeconds(), thirty.toSeconds());

    // The message has to be announced before the call that logs it, and the test fails if it never
    // comes. 200 h needs three digits, so the text stops at 99 h 59 min 59 s.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("longer than the short form"));
    QCOMPARE(ItemDelegateText::shortDuration(200 * 3600.0), QString("99 ч 59 м 59 с"));
}

// Clicks through a real view, because an editor could also be opened by the view's own edit
// triggers. Column 0 has the delegate without an editor and column 1 the word-wrapping one.
void TestItemDelegates::noEditorForReadOnlyDelegates()
{
    QStandardItemModel model(1, 2);
    model.setData(model.index(0, 0), QString("подпись"));
    model.setData(model.index(0, 1), QString("подпись"));
    QTableView view;
    view.setModel(&model);
    NoEditDelegate noEdit;
    WordWrapTextDelegate wrap;
    view.setItemDelegateForColumn(0, &noEdit);
    view.setItemDelegateForColumn(1, &wrap);
    view.show();
    // Cell rectangles and mouse events are only dependable once the window is laid out and on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int column = 0; column < 2; ++column) {
        const QRect cell = view.visualRect(model.index(0, column));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        // A string cell would normally open a QLineEdit; the next check also catches a widget of
        // another type placed on the index.
        QVERIFY(!view.findChild<QLineEdit *>());
        QVERIFY(!view.indexWidget(model.index(0, column)));
    }
}

void TestItemDelegates::wordWrapRowGrows()
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QString("Максимальное давление на образец в ходе всего испытания"));
    QTableView view;
    view.setModel(&model);
    WordWrapTextDelegate wrap;
    view.setItemDelegateForColumn(0, &wrap);
    // The width is set before the rows are fitted, because the delegate's height follows from
    // where the text wraps.
    view.setColumnWidth(0, 80);
    view.resize(200, 300);
    view.resizeRowsToContents();
    // More than two font heights means the caption took at least a third line or its equivalent in
    // height; a single clipped line would fail.
    QVERIFY(view.rowHeight(0) > 2 * view.fontMetrics().height());
}

namespace {

// The cells typed into: the rate of the rock loading (its one-row editor),
// a saturation step's cell pressure and its stabilisation (the step editor).
enum class Cell { Rate, SaturationPressure, SaturationStabilisation };

} // namespace
// QFETCH and addColumn carry Cell through QVariant, which needs this declaration. It must stand at
// global scope, outside the unnamed namespace, and before the first use.
Q_DECLARE_METATYPE(Cell)

void TestItemDelegates::typedNumberKeptOrRefused_data()
{
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileTyping");  // the editor's text before Return
    QTest::addColumn<QString>("range");        // in the refusal; empty when taken
    QTest::addColumn<QString>("after");        // the cell's text afterwards

    // 6000 has as many digits as the limit of 5001 and 50000 has one more. A stock QDoubleSpinBox
    // would reject the key that passes its maximum, so these rows show that the digits stay until
    // Return.
    QTest::newRow("rate 6000 refused") << Cell::Rate << "6000" << "6000 кПа/с" << "от 0 до 5001 кПа/с"
                                       << "100 кПа/с";
    QTest::newRow("rate 50000 refused") << Cell::Rate << "50000" << "50000 кПа/с" << "от 0 до 5001 кПа/с"
                                        << "100 кПа/с";
    QTest::newRow("rate 4000 taken") << Cell::Rate << "4000" << "4000 кПа/с" << "" << "4000 кПа/с";
    // The upper end of 2000 equals the first pressure the saturation model is built with below,
    // not the second one of 2500.
    QTest::newRow("cell pressure 3000 refused") << Cell::SaturationPressure << "3000" << "3000 кПа"
                                                << "от 0 до 2000 кПа" << "100 кПа";
    QTest::newRow("cell pressure 300 taken") << Cell::SaturationPressure << "300" << "300 кПа" << "" << "300 кПа";
    // The number box shows no unit here, so the text while typing is bare digits. The range in the
    // refusal is still written with the cell's two decimals and its unit.
    QTest::newRow("stabilisation 150 % refused") << Cell::SaturationStabilisation << "150" << "150"
                                                 << "от 0.00 до 100.00 %" << "5.00 %";
}

// The operator double-clicks a cell, types a number and presses Return: every
// digit stays in the editor; a number beyond the cell's range is refused with
// the range and the cell keeps its value; one within the range is taken.
void TestItemDelegates::typedNumberKeptOrRefused()
{
    QFETCH(Cell, cell);
    QFETCH(QString, typed);
    QFETCH(QString, whileTyping);
    QFETCH(QString, range);
    QFETCH(QString, after);

    QList<Dialogs::Request> boxes;
    // Answers each dialog request with Ok and records it, so no box waits for a person. The list
    // is declared first because the responder refers to it and must not outlive it.
    Dialogs::ScopedResponder answer([&boxes](const Dialogs::Request &request) {
        boxes << request;
        return Dialogs::Button(Dialogs::Ok);
    });
    KinematicLoadingModelEditor rateEditor;
    KinematicPressurisedLoadingModel rate;
    SteppedModelEditor stepEditor;
    AdvancedSaturationModel saturation(Measurements::Pressure::fromKilopascals(2000),
                                       Measurements::Pressure::fromKilopascals(2500));
    QWidget *shown = nullptr;
    QTableView *table = nullptr;
    QModelIndex index;
    // Both editors exist in each run, but only the one for the chosen cell gets a model and is
    // shown.
    if (cell == Cell::Rate) {
        rateEditor.setModel(&rate);
        shown = &rateEditor;
        table = rateEditor.view();
        index = rate.index(0, 0);
    } else {
        stepEditor.setModel(&saturation);
        stepEditor.addStep();
        shown = &stepEditor;
        table = stepEditor.view();
        if (cell == Cell::SaturationPressure) {
            index = saturation.index(0, AdvancedSaturationModel::CellPressureColumn);
        } else {
            // The stabilisation criterion is chosen before its value is written. The 5 % stored
            // here is the "5.00 %" that the cell must still show after the refusal.
            saturation.setData(saturation.index(0, AdvancedSaturationModel::CriterionColumn),
                               StepCells::Stabilisation);
            saturation.setData(saturation.index(0, AdvancedSaturationModel::StabilisationColumn),
                               QVariant::fromValue(WeightedValue(1, 5.0)));
            index = saturation.index(0, AdvancedSaturationModel::StabilisationColumn);
        }
    }
    shown->resize(900, 300);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegateForColumn(index.column()));
    QVERIFY(delegate);
    // Reads the cell anew at each call, so the same lambda gives the text before and after the
    // edit.
    auto cellText = [&] { return delegate->displayText(index.data(), QLocale()); };
    const QString before = cellText();

    const QPoint centre = table->visualRect(index).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
    // The search goes down through all descendants, so it finds a spin box that is itself the
    // editor as well as one inside a composite editor.
    QTRY_VERIFY(table->viewport()->findChild<QDoubleSpinBox *>());
    auto *box = table->viewport()->findChild<QDoubleSpinBox *>();
    // Selects the old number, so the typed digits replace it rather than join it.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), whileTyping);
    QTest::keyClick(box, Qt::Key_Return);
    // Views delete a closed editor later, from the event loop, so its disappearance is waited for.
    QTRY_VERIFY(!table->viewport()->findChild<QDoubleSpinBox *>());
    if (range.isEmpty()) {
        // One more turn of the event loop lets a queued warning show up before the count is taken
        // as zero.
        QCoreApplication::processEvents();
        QCOMPARE(boxes.size(), 0);
    } else {
        // The warning may come after the editor has closed, so it is waited for rather than
        // expected at once.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 15000);
        QCOMPARE(boxes.first().kind, Dialogs::Kind::Warning);
        const QString text = boxes.first().text;
        // A number keeps its unit on its line: a no-break space between them.
        const auto bound = [](QString shown) {
            // Only the last space changes: in "от 0 до 5001 кПа/с" the one before the unit becomes
            // no-break and the others stay plain. The argument is a copy, so the fetched text is
            // left alone.
            const int gap = shown.lastIndexOf(QLatin1Char(' '));
            if (gap > 0)
                shown[gap] = QChar(QChar::Nbsp);
            return shown;
        };
        QVERIFY2(text.contains(bound(range)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Значение %1").arg(typed)), qPrintable(text));
        // The refusal must also name the value the cell keeps, in the form it had before the edit.
        QVERIFY2(text.contains(bound(before)), qPrintable(text));
    }
    QCOMPARE(cellText(), after);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestItemDelegates)
#include "tst_itemdelegates.moc"
