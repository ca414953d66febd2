/*
 * Drives a SteppedModelEditor through its view, buttons and signals with the step models that can
 * be set in it. Each test builds its own editor, so nothing passes between tests except the
 * registered types, the resources and the default locale that initTestCase() sets up. bind() turns
 * a row's text key into a model, cellText() reads a cell as its delegate draws it, and button()
 * finds a button by object name. The row-driven tests take their cases from the _data() function
 * of the same name.
 */
#include "AdvancedKinematicLoadingModel.h"
#include "AdvancedSaturationModel.h"
#include "ConsolidationAltModel.h"
#include "ConsolidationModel.h"
#include "DeformModel.h"
#include "RelaxationLoadingModel.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"
#include "SteppedModelEditor.h"
#include "SteppedPressuriseModel.h"
#include "Resources.h"

#include <QAbstractItemDelegate>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <functional>
#include <memory>

using Measurements::Pressure;

class TestSteppedModelEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        StepCells::registerMetaTypes();
        Resources::init();
        // The Russian locale writes decimals with a comma. With it as the default, defaultRow()
        // can show that cells keep a point: 25 kPa must read "25.000 кПа" and not "25,000 кПа".
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void defaultRow_data();
    void defaultRow();
    void editLoadCellWithKeys();
    void buttons_data();
    void buttons();
    void addStepRepeatedly();
    void removeStepOutsideTable();
    void formLayout();
    void columnsShareOrScroll_data();
    void columnsShareOrScroll();

};

// An empty firstCell or criterion makes no claim, and defaultRow() skips that check. A given
// criterion may stand in any column, while firstCell is compared with column 0.
void TestSteppedModelEditor::defaultRow_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("firstCell");
    QTest::addColumn<QString>("criterion");

    QTest::newRow("static shear") << "loading" << 4 << "25.000 кПа" << "вручную";
    QTest::newRow("static deviator") << "deviator" << 4 << "25.000 кПа" << "вручную";
    QTest::newRow("static compression") << "compression" << 4 << "25.000 кПа" << "вручную";
    QTest::newRow("saturation") << "saturation" << 5 << "" << "";
    QTest::newRow("consolidation") << "consolidation" << 4 << "" << "";
    QTest::newRow("compaction") << "compaction" << 4 << "" << "";
    QTest::newRow("pressurise") << "pressurise" << 4 << "" << "";
    QTest::newRow("kinematic") << "kinematic" << 3 << "" << "";
    QTest::newRow("relaxation") << "relaxation" << 4 << "" << "вручную";
    QTest::newRow("deform") << "deform" << 3 << "вручную" << "";
}

namespace {

// Makes a model, sets it in the editor and hands it to the caller to own. setModel() gets the
// pointer in its concrete type, before the return value narrows it to QAbstractItemModel. Callers
// declare the result after the editor, so the model is destroyed first.
template <typename Model, typename... Args>
std::unique_ptr<QAbstractItemModel> bound(SteppedModelEditor *editor, Args... args)
{
    auto *m = new Model(args...);
    editor->setModel(m);
    return std::unique_ptr<QAbstractItemModel>(m);
}

std::unique_ptr<QAbstractItemModel> bind(const QString &program, SteppedModelEditor *editor)
{
    const Pressure maxCell = Pressure::fromKilopascals(1000), maxPore = Pressure::fromKilopascals(800);
    if (program == "loading")
        return bound<StaticShearModel>(editor);
    if (program == "deviator")
        return bound<StaticDeviatorModel>(editor);
    if (program == "compression")
        return bound<StaticCompressionModel>(editor);
    if (program == "saturation")
        return bound<AdvancedSaturationModel>(editor, maxCell, maxPore);
    if (program == "consolidation")
        return bound<ConsolidationModel>(editor);
    if (program == "compaction")
        return bound<ConsolidationAltModel>(editor);
    if (program == "pressurise")
        return bound<SteppedPressuriseModel>(editor, maxCell, maxPore);
    if (program == "kinematic")
        return bound<AdvancedKinematicLoadingModel>(editor);
    if (program == "relaxation")
        return bound<RelaxationLoadingModel>(editor);
    // The last case has no comparison: "deform" arrives here, and so does any key not listed
    // above. A new program needs its own line before this one.
    return bound<DeformModel>(editor);
}

// Passes the raw value through the column's delegate with the default locale. Without a styled
// delegate it falls back to the variant's own text.
QString cellText(QTableView *view, int row, int column)
{
    const QModelIndex i = view->model()->index(row, column);
    const QVariant v = i.data();
    // A cell without a value gives an empty string and does not reach the delegate, so expected
    // rows can use "" for it.
    if (!v.isValid() || v.isNull())
        return QString();
    auto *d = qobject_cast<QStyledItemDelegate *>(view->itemDelegateForColumn(column));
    return d ? d->displayText(v, QLocale()) : v.toString();
}

QPushButton *button(SteppedModelEditor *editor, const char *name)
{
    return editor->findChild<QPushButton *>(name);
}

} // namespace

void TestSteppedModelEditor::defaultRow()
{
    QFETCH(QString, program);
    QFETCH(int, columns);
    QFETCH(QString, firstCell);
    QFETCH(QString, criterion);

    SteppedModelEditor editor;
    auto model = bind(program, &editor);
    QTableView *view = editor.view();
    QCOMPARE(view->model(), model.get());
    // Some models may bring a first row and others start empty; below this point row 0 is needed
    // either way.
    if (model->rowCount() == 0)
        editor.addStep();
    QVERIFY(model->rowCount() > 0);
    QCOMPARE(model->columnCount(), columns);
    // Checked before the texts are read, because cellText() would hide a missing delegate behind
    // its fallback.
    for (int c = 0; c < columns; ++c)
        QVERIFY2(view->itemDelegateForColumn(c), qPrintable(QString::number(c)));
    QStringList texts;
    for (int c = 0; c < columns; ++c) {
        texts << cellText(view, 0, c);
        QVERIFY2(!texts.last().contains(','), qPrintable(texts.last()));
    }
    if (!firstCell.isEmpty())
        QCOMPARE(texts.at(0), firstCell);
    if (!criterion.isEmpty())
        QVERIFY2(texts.contains(criterion), qPrintable(texts.join(" | ")));
    if (program == "loading" || program == "deviator" || program == "compression")
        QCOMPARE(texts, QStringList({"25.000 кПа", "вручную", "", ""}));
}

void TestSteppedModelEditor::editLoadCellWithKeys()
{
    SteppedModelEditor editor;
    StaticCompressionModel model;
    editor.setModel(&model);
    editor.resize(700, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    if (model.rowCount() == 0)
        editor.addStep();
    // Watching starts once the first row exists, so a signal from adding it is not counted.
    QSignalSpy changed(&editor, &SteppedModelEditor::dataChanged);

    QTableView *view = editor.view();
    const QModelIndex load = model.index(0, SteppedLoadingModel::LoadColumn);
    const QPoint centre = view->visualRect(load).center();
    // Mouse events go to the viewport, the widget that receives them in a scroll area. The single
    // click comes first to select the cell, then the double click is to open its editor.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    auto *box = view->viewport()->findChild<QDoubleSpinBox *>();
    QVERIFY(box);
    box->setFocus();
    // With the old text selected, the typed 75 replaces it instead of being inserted into it.
    box->selectAll();
    QTest::keyClicks(box, "75");
    QTest::keyClick(box, Qt::Key_Return);
    // Polls with the event loop running, since the delegate may commit the value only after the
    // key press has returned.
    QTRY_COMPARE(load.data().value<WeightedValue>(), WeightedValue(0, 75.0));
    QCOMPARE(changed.count(), 1);

    editor.addStep();
    const int rows = model.rowCount();
    emit button(&editor, "btnDuplicateStep")->clicked(false);
    QCOMPARE(model.rowCount(), rows + 1);
    editor.removeStep(0);
    // Adding, duplicating and removing steps must leave the count at 1. The signal is expected for
    // an edited value and for a moved step.
    QCOMPARE(changed.count(), 1);
    // A move acts on the current step, so row 0 is made current. At least two rows are left (1 + 1
    // added + 1 duplicated - 1 removed), which gives it a row to move below.
    editor.setStepHighlighted(0);
    emit button(&editor, "btnRightStepDown")->clicked(false);
    QCOMPARE(changed.count(), 2);
}

// An added or duplicated step becomes current one row below the old one (0 to 1, 1 to 2). With
// none current the same sum puts an added step at -1 + 1 = 0, while the other buttons change
// nothing.
void TestSteppedModelEditor::buttons_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");      // -1: none
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<int>("currentAfter");

    QTest::newRow("add, none current") << 2 << -1 << "btnLeftStepAdd" << 3 << 0;
    QTest::newRow("remove, none current") << 2 << -1 << "btnMiddleStepRemove" << 2 << -1;
    QTest::newRow("up, none current") << 2 << -1 << "btnMiddleStepUp" << 2 << -1;
    QTest::newRow("down, none current") << 2 << -1 << "btnRightStepDown" << 2 << -1;
    QTest::newRow("duplicate, none current") << 2 << -1 << "btnDuplicateStep" << 2 << -1;
    // A move past either end is expected to leave three rows and no current step.
    QTest::newRow("up on first") << 3 << 0 << "btnMiddleStepUp" << 3 << -1;
    QTest::newRow("down on last") << 3 << 2 << "btnRightStepDown" << 3 << -1;
    // After a removal the same row number stays current if a row is still there: 1 stays 1 and is
    // now the former third step. The last row gives way to the new last, 2 to 1, and the only row
    // to none.
    QTest::newRow("remove last") << 3 << 2 << "btnMiddleStepRemove" << 2 << 1;
    QTest::newRow("remove only") << 1 << 0 << "btnMiddleStepRemove" << 0 << -1;
    QTest::newRow("remove middle") << 3 << 1 << "btnMiddleStepRemove" << 2 << 1;
    QTest::newRow("add after current") << 2 << 0 << "btnLeftStepAdd" << 3 << 1;
    QTest::newRow("duplicate current") << 2 << 1 << "btnDuplicateStep" << 3 << 2;
    QTest::newRow("down middle") << 3 << 1 << "btnRightStepDown" << 3 << 2;
}

void TestSteppedModelEditor::buttons()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(QString, button);
    QFETCH(int, rowsAfter);
    QFETCH(int, currentAfter);

    SteppedModelEditor editor;
    StaticCompressionModel model;
    editor.setModel(&model);
    // A model may bring rows of its own. The table is emptied and the highlight cleared, so that
    // each case starts from exactly the given number of steps.
    while (model.rowCount() > 0)
        editor.removeStep(0);
    editor.setStepHighlighted(-1);
    for (int i = 0; i < rows; ++i)
        editor.addStep();
    QCOMPARE(model.rowCount(), rows);
    // The middle step is told apart by its load.
    if (rows == 3)
        QVERIFY(model.setData(model.index(1, 0), StepCells::weighted(0, 111.0)));
    editor.setStepHighlighted(current);

    // The fetched string hides the helper of the same name; the leading :: reaches the helper in
    // the unnamed namespace.
    QPushButton *b = ::button(&editor, qPrintable(button));
    QVERIFY(b);
    b->click();
    QCOMPARE(model.rowCount(), rowsAfter);
    QCOMPARE(editor.view()->currentIndex().isValid() ? editor.view()->currentIndex().row() : -1, currentAfter);
    // The marked load shows that the step itself moved from row 1 to row 2, not just the
    // highlight.
    if (button == "btnRightStepDown" && current == 1)
        QCOMPARE(model.index(2, 0).data().value<WeightedValue>().second, 111.0);
    if (button == "btnMiddleStepRemove" && current == 1)
        QVERIFY(model.index(1, 0).data().value<WeightedValue>().second != 111.0);
}

// Each new step must go below the current one and become current itself. The loads 10, 20, 30, 40,
// written right after each add, then come out in that order.
void TestSteppedModelEditor::addStepRepeatedly()
{
    SteppedModelEditor editor;
    StaticCompressionModel model;
    editor.setModel(&model);
    while (model.rowCount() > 0)
        editor.removeStep(0);
    editor.setStepHighlighted(-1);
    for (int i = 0; i < 4; ++i) {
        editor.addStep();
        QVERIFY(model.setData(model.index(editor.view()->currentIndex().row(), 0),
                              StepCells::weighted(0, 10.0 * (i + 1))));
    }
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(editor.view()->currentIndex().row(), 3);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(model.index(i, 0).data().value<WeightedValue>().second, 10.0 * (i + 1));
}

// An index past the last row must be ignored, leaving the row count as it was.
void TestSteppedModelEditor::removeStepOutsideTable()
{
    SteppedModelEditor editor;
    StaticCompressionModel model;
    editor.setModel(&model);
    editor.addStep();
    const int rows = model.rowCount();
    editor.removeStep(99);
    QCOMPARE(model.rowCount(), rows);
}

void TestSteppedModelEditor::formLayout()
{
    SteppedModelEditor editor;
    QTableView *view = editor.view();
    QCOMPARE(view->objectName(), QString("stepView"));
    QCOMPARE(view->verticalHeader()->defaultSectionSize(), editor.fontMetrics().height() + 8);
    // isVisibleTo() tells whether the header would show together with the editor, so the editor
    // need not be shown.
    QVERIFY(view->verticalHeader()->isVisibleTo(&editor));
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(button(&editor, "btnDuplicateStep")->toolTip(), QString("Дублировать текущую ступень"));
    QVERIFY(!button(&editor, "btnLeftStepAdd")->icon().isNull());
}

void TestSteppedModelEditor::columnsShareOrScroll_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shared");
    QTest::newRow("wide: equal shares") << 1400 << true;
    QTest::newRow("narrow: content widths, scrolled") << 420 << false;
}

// No heading or cell is cut: a table too narrow for equal shares scrolls.
void TestSteppedModelEditor::columnsShareOrScroll()
{
    QFETCH(int, width);
    QFETCH(bool, shared);
    SteppedModelEditor editor;
    auto model = bind("compression", &editor);
    editor.addStep();
    editor.resize(width, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QTableView *view = editor.view();
    // sizeHintForColumn() is public in QAbstractItemView but protected in QTableView, hence the
    // base class pointer.
    const QAbstractItemView *cells = view;
    QHeaderView *header = view->horizontalHeader();
    QCOMPARE(header->count(), 4);
    for (int column = 0; column < header->count(); ++column) {
        const int content = qMax(header->sectionSizeHint(column), cells->sizeHintForColumn(column));
        QVERIFY2(header->sectionSize(column) >= content, qPrintable(QString::number(column)));
        // Four columns may not divide the width evenly: 1350 pixels give 338, 338, 337 and 337.
        // One pixel of difference is therefore allowed.
        if (shared)
            QVERIFY(qAbs(header->sectionSize(column) - header->sectionSize(0)) <= 1);
    }
    QCOMPARE(view->horizontalScrollBar()->maximum() > 0, !shared);

    // Back to the wide editor: the shares return.
    editor.resize(1400, 300);
    // Polls, because the new size may reach the header only when the event loop has handled the
    // resize.
    QTRY_VERIFY(qAbs(header->sectionSize(3) - header->sectionSize(0)) <= 1);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSteppedModelEditor)
#include "tst_steppedmodeleditor.moc"
