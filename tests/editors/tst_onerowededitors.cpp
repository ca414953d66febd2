/*
 * Checks the three editors that show a model of a single row: the loading speed or rate with its
 * target, the deformation limit and the pressure limit. Each test binds a model with setModel,
 * then looks at the table through view(), either by asking the column's delegate directly or by
 * showing the widget and measuring it. Two private helpers give a cell's text and a ready-filled
 * editor without any clicks. The layout tests need a shown window and wait for sizes to settle,
 * since row and table heights follow the width.
 */
#include "ItemDelegates.h"
#include "KinematicLoadingModel.h"
#include "MaxDeformModel.h"
#include "MaxPressureModel.h"
#include "OneRowEditors.h"
#include "StepCells.h"

#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

class TestOneRowEditors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        StepCells::registerMetaTypes();
        // Makes the default locale one with a decimal comma, while the expected texts below have a
        // point.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void speedCell_data();
    void speedCell();
    void targetCell_data();
    void targetCell();
    void deformCaptionNotEditable();
    void pressureLimit_data();
    void pressureLimit();
    void pressureCaptionWraps();
    void captionWhole_data();
    void captionWhole();
    void modelBeforeAndAfterBinding();
    void kinematicTableAsHighAsItsRow();

private:
    // Formats the cell with its column's own delegate, which is what the operator reads; a column
    // without one falls back to the raw data.
    static QString text(QTableView *view, int column)
    {
        const QModelIndex i = view->model()->index(0, column);
        auto *d = qobject_cast<QStyledItemDelegate *>(view->itemDelegateForColumn(column));
        return d ? d->displayText(i.data(), QLocale()) : i.data().toString();
    }

    // Calls the delegate directly, past the view's edit triggers, and returns null when the
    // delegate offers no editor. The column must have its own delegate. The result is a child of
    // the viewport, so it has to be released before the editor widget that owns the view.
    static std::unique_ptr<QWidget> openEditor(QTableView *view, int column)
    {
        const QModelIndex i = view->model()->index(0, column);
        QAbstractItemDelegate *d = view->itemDelegateForColumn(column);
        std::unique_ptr<QWidget> e(d->createEditor(view->viewport(), QStyleOptionViewItem(), i));
        if (e)
            d->setEditorData(e.get(), i);
        return e;
    }
};

void TestOneRowEditors::speedCell_data()
{
    QTest::addColumn<bool>("pressurised");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");

    // The two rows differ in unit, range, step and decimals, though the same editor class serves
    // both, so these settings must follow the model that is bound.
    QTest::newRow("mm/min") << false << "0.2000 мм/мин" << 200.0 << 0.001 << 4;
    QTest::newRow("kPa/s") << true << "100 кПа/с" << 5001.0 << 100.0 << 0;
}

void TestOneRowEditors::speedCell()
{
    QFETCH(bool, pressurised);
    QFETCH(QString, shown);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(int, decimals);

    KinematicLoadingModelEditor editor;
    KinematicLoadingModel speed;
    KinematicPressurisedLoadingModel rate;
    // Both models are accepted by the same setModel; only one is bound in each run.
    if (pressurised)
        editor.setModel(&rate);
    else
        editor.setModel(&speed);
    QCOMPARE(editor.view()->objectName(), QString("kinematicView"));
    QVERIFY(editor.view()->verticalHeader()->isHidden());
    QCOMPARE(text(editor.view(), 0), shown);
    auto e = openEditor(editor.view(), 0);
    auto *box = qobject_cast<QDoubleSpinBox *>(e.get());
    QVERIFY(box);
    QCOMPARE(box->minimum(), 0.0);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->singleStep(), step);
    QCOMPARE(box->decimals(), decimals);
}

void TestOneRowEditors::targetCell_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("millimetres") << 0 << 1.0 << "1.000 мм";
    QTest::newRow("per cent") << 1 << 10.0 << "10.00 %";
}

void TestOneRowEditors::targetCell()
{
    QFETCH(int, unit);
    QFETCH(double, value);
    QFETCH(QString, shown);

    KinematicLoadingModelEditor editor;
    KinematicLoadingModel model;
    editor.setModel(&model);
    const QModelIndex target = model.index(0, KinematicRowModel::TargetColumn);
    // The unit and number go into the cell as one pair, and the unit index decides the decimals: 0
    // gives "1.000 мм", 1 gives "10.00 %".
    QVERIFY(model.setData(target, StepCells::weighted(unit, value)));
    QCOMPARE(text(editor.view(), 1), shown);

    auto e = openEditor(editor.view(), 1);
    auto *w = qobject_cast<WeightedDelegateEditor *>(e.get());
    QVERIFY(w);
    QCOMPARE(w->unitIndex(), unit);
    QCOMPARE(w->value(), value);
    // Switching the unit writes the number as it stands.
    w->setUnitIndex(1 - unit);
    // Read after the switch, since the box may round to the new unit's decimals; the cell must
    // receive exactly this number along with the other unit, 1 - unit.
    const double typed = w->value();
    editor.view()->itemDelegateForColumn(1)->setModelData(w, &model, target);
    QCOMPARE(target.data().value<WeightedValue>().first, 1 - unit);
    QCOMPARE(target.data().value<WeightedValue>().second, typed);
}

// The caption is tried in two ways: the delegate must return no editor, and a double-click in the
// shown table must open none.
void TestOneRowEditors::deformCaptionNotEditable()
{
    MaxDeformModelEditor editor;
    MaxDeformModel model;
    editor.setModel(&model);
    QCOMPARE(editor.view()->objectName(), QString("maxDeformView"));
    QVERIFY(editor.view()->horizontalHeader()->isHidden());
    auto e = openEditor(editor.view(), 0);
    QVERIFY(!e);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QPoint centre = editor.view()->visualRect(model.index(0, 0)).center();
    QTest::mouseDClick(editor.view()->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(!editor.view()->viewport()->findChild<QLineEdit *>());
    QVERIFY(!editor.view()->indexWidget(model.index(0, 0)));
    // The expected log line is announced before the signal is emitted; if it does not appear the
    // test fails, which proves that the editor listens to the bound model.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("MaxDeformModelEditor dataChanged"));
    emit model.dataChanged(model.index(0, 1), model.index(0, 1));
}

void TestOneRowEditors::pressureLimit_data()
{
    QTest::addColumn<double>("kilopascals");
    QTest::addColumn<QString>("shown");
    // Zero stands for an automatic limit and shows as a word; any other case here is a number with
    // three decimals.
    QTest::newRow("auto") << 0.0 << "авто";
    QTest::newRow("150") << 150.0 << "150.000 кПа";
}

void TestOneRowEditors::pressureLimit()
{
    QFETCH(double, kilopascals);
    QFETCH(QString, shown);
    MaxPressureModelEditor editor;
    MaxPressureModel model("Максимальное давление");
    editor.setModel(&model);
    // The value is set after binding, so the text comes from the model's current state and not
    // from a copy made in setModel.
    model.setValue(kilopascals);
    QCOMPARE(editor.view()->objectName(), QString("maxPressureView"));
    QCOMPARE(text(editor.view(), 1), shown);
}

void TestOneRowEditors::pressureCaptionWraps()
{
    MaxPressureModelEditor editor;
    MaxPressureModel model("Максимальное вертикальное давление на образец в ходе всего испытания");
    editor.setModel(&model);
    // The pane is kept narrow so that the long caption cannot fit on one line.
    editor.resize(220, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.view()->resizeRowsToContents();
    // One line of text plus 8 px would be an unwrapped row, so a greater height means the caption
    // has wrapped.
    QVERIFY(editor.view()->rowHeight(0) > editor.fontMetrics().height() + 8);
    QVERIFY(!openEditor(editor.view(), 0));
}

void TestOneRowEditors::captionWhole_data()
{
    QTest::addColumn<bool>("deform");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("width");
    const QString relaxation = QStringLiteral("Критерий давления завершения эксперимента");
    const QString deform = QStringLiteral("Критерий деформации завершения эксперимента");
    // Four widths times two editors give eight rows, from a pane that forces several lines to one
    // with far more room.
    for (int width : {200, 260, 380, 600}) {
        QTest::addRow("pressure limit at %d px", width) << false << relaxation << width;
        QTest::addRow("deformation limit at %d px", width) << true << deform << width;
    }
}

// The limit's caption is read whole at any width of its pane: its row is as
// high as its wrapped lines, the table as high as its row, and a narrower
// pane makes both higher.
void TestOneRowEditors::captionWhole()
{
    QFETCH(bool, deform);
    QFETCH(QString, caption);
    QFETCH(int, width);
    QWidget pane;
    auto *layout = new QVBoxLayout(&pane);
    MaxDeformModel deformModel;
    MaxPressureModel pressureModel(caption);
    QTableView *view = nullptr;
    if (deform) {
        auto *editor = new MaxDeformModelEditor;
        // The deformation model takes no caption, so the expected text has to equal its built-in
        // one; the comparison further down guards that.
        editor->setModel(&deformModel);
        layout->addWidget(editor);
        view = editor->view();
    } else {
        auto *editor = new MaxPressureModelEditor;
        editor->setModel(&pressureModel);
        layout->addWidget(editor);
        view = editor->view();
    }
    // The stretch takes up the spare height of the pane, leaving the table at the height it asks
    // for.
    layout->addStretch();
    QCOMPARE(view->model()->index(0, 0).data().toString(), caption);
    pane.resize(width, 400);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // Measures the wrapped caption at the column width less the padding on both sides, the room
    // the text really has. It is a lambda so that each retry uses the current width while the
    // layout is still settling.
    const auto lines = [view, &caption] {
        return view->fontMetrics()
            .boundingRect(QRect(0, 0, view->columnWidth(0) - 2 * WordWrapTextDelegate::WrapPadding, 0),
                          Qt::TextWordWrap, caption)
            .height();
    };
    QTRY_VERIFY2(view->rowHeight(0) >= lines() + 2 * WordWrapTextDelegate::WrapPadding,
                 qPrintable(QStringLiteral("row %1 px, its lines %2 px").arg(view->rowHeight(0)).arg(lines())));
    // Lower bound: the viewport must hold the whole row. The check after it is the upper bound,
    // which allows 2 px of slack and so rules out an empty band under the row.
    QTRY_VERIFY2(view->viewport()->height() >= view->rowHeight(0),
                 qPrintable(QStringLiteral("the table shows %1 px of its row's %2")
                                .arg(view->viewport()->height())
                                .arg(view->rowHeight(0))));
    QTRY_VERIFY2(view->viewport()->height() <= view->rowHeight(0) + 2, qPrintable(QStringLiteral("viewport %1 row %2 view %3 frame %4 length %5").arg(view->viewport()->height()).arg(view->rowHeight(0)).arg(view->height()).arg(view->frameWidth()).arg(view->verticalHeader()->length())));
}

// An editor has no model until one is set. A second setModel must replace the first both in the
// editor and in its view, and a change in the second model must reach the editor's log.
void TestOneRowEditors::modelBeforeAndAfterBinding()
{
    MaxPressureModelEditor editor;
    QVERIFY(!editor.model());
    MaxPressureModel first("a"), second("b");
    editor.setModel(&first);
    QCOMPARE(editor.model(), &first);
    editor.setModel(&second);
    QCOMPARE(editor.model(), &second);
    QCOMPARE(editor.view()->model(), &second);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("MaxPressureModel dataChanged"));
    emit second.dataChanged(second.index(0, 1), second.index(0, 1));
}

// In a tall pane the one-row table keeps to its heading and row, so the pane
// shows no empty table below it.
void TestOneRowEditors::kinematicTableAsHighAsItsRow()
{
    QWidget pane;
    auto *layout = new QVBoxLayout(&pane);
    auto *editor = new KinematicLoadingModelEditor;
    layout->addWidget(editor);
    KinematicLoadingModel model;
    editor->setModel(&model);
    pane.resize(500, 600);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QTableView *view = editor->view();
    // The wait is for the table to grow to its row; the upper limit is then checked once, as the
    // layout has settled.
    QTRY_VERIFY(view->viewport()->height() >= view->rowHeight(0));
    QVERIFY2(view->viewport()->height() <= view->rowHeight(0) + 2,
             qPrintable(QString::number(view->viewport()->height())));
    // Out of a pane 600 px high the editor must take less than half, and its size policy must not
    // ask for more vertical room, or a layout would stretch it again.
    QVERIFY(editor->height() < 300);
    QVERIFY(!(editor->sizePolicy().expandingDirections() & Qt::Vertical));
}

QTEST_MAIN(TestOneRowEditors)
#include "tst_onerowededitors.moc"
