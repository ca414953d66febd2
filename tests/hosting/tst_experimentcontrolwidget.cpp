// The run-control row: the buttons each sequence of modes leaves shown and
// enabled, the requests of the run buttons, and the confirmations of the
// back, experiment reset and emergency-stop buttons.

#include "Dialogs.h"
#include "ExperimentControlWidget.h"
#include "Resources.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QStringList Buttons = {QStringLiteral("btnLeftStart"), QStringLiteral("btnMiddleNext"),
                             QStringLiteral("btnRightStop"), QStringLiteral("btnTouchBlueBack"),
                             QStringLiteral("btnTouchRedNull"), QStringLiteral("btnTouchRedReset")};

// Per button in the order above: "s" shown and enabled, "d" shown and
// disabled, "h" hidden and enabled, "x" hidden and disabled.
QString states(ExperimentControlWidget &widget)
{
    QString out;
    for (const QString &name : Buttons) {
        auto *button = widget.findChild<QPushButton *>(name);
        const bool shown = !button->isHidden();
        out += shown ? (button->isEnabled() ? 's' : 'd') : (button->isEnabled() ? 'h' : 'x');
    }
    return out;
}

void apply(ExperimentControlWidget &widget, const QString &step)
{
    if (step == "answered") // a panel that resets its experiment
        QObject::connect(&widget, &ExperimentControlWidget::nullRequested, &widget, [] {});
    else if (step == "reset")
        widget.setResetMode();
    else if (step == "finished")
        widget.setFinishedMode();
    else if (step == "stepped")
        widget.setSteppedMode(true);
    else if (step == "unstepped")
        widget.setSteppedMode(false);
    else if (step == "running")
        widget.setRunningMode(true);
    else if (step == "ended")
        widget.setRunningMode(false);
    else if (step == "interrupted")
        widget.setCommunicationInterruptedMode(true);
    else if (step == "reconnected")
        widget.setCommunicationInterruptedMode(false);
    else if (step == "delayed")
        widget.setDelayedStartMode(true);
    else if (step == "undelayed")
        widget.setDelayedStartMode(false);
    else if (step == "running")
        widget.setRunningMode(true);
    else if (step == "idle")
        widget.setRunningMode(false);
    else if (step == "start") // the operator presses "Начать"
        QTest::mouseClick(widget.findChild<QPushButton *>(QStringLiteral("btnLeftStart")), Qt::LeftButton);
    else if (step == "step") // the panel: a step of its programme goes
        widget.setStepGoing(true);
    else if (step == "no step")
        widget.setStepGoing(false);
    else if (step == "offered")
        widget.setEndOffered(true);
    else if (step == "withdrawn")
        widget.setEndOffered(false);
    else if (step == "refused") // the start asked for was refused
        widget.setStartRefused();
    else if (step == "ending") // the run's ending (a parking) goes
        widget.setEnding(true);
    else if (step == "held") // a stop the board refused holds the end
        widget.setEnding(false);
    else
        QFAIL(qPrintable("unknown step " + step));
}

} // namespace

class TestExperimentControlWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modes_data();
    void modes();
    void runButtonsRequestAtOnce();
    void confirmations_data();
    void confirmations();
    void resetText();
};

void TestExperimentControlWidget::initTestCase()
{
    Resources::init();
}

void TestExperimentControlWidget::modes_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    //                                                                        start next stop back null reset
    // "Завершить" only where it acts: not before a run or a start asked for
    // (it may wait), unless an end is offered to a waiting test; "Следующая
    // ступень" only while a run goes, with the connection and no start
    // holding it, and, where the panel tells its steps, while a step goes.
    QTest::newRow("new widget") << QStringList{} << "sddhhh";
    QTest::newRow("finished") << QStringList{"answered", "finished"} << "hxxhsh";
    QTest::newRow("finished, no reset answered") << QStringList{"finished"} << "hxxhhh";
    QTest::newRow("finished then reset") << QStringList{"finished", "reset"} << "sddhhh";
    // The reset sets up a new test: nothing to finish before its start.
    QTest::newRow("run ended, reset") << QStringList{"running", "idle", "answered", "finished", "reset"} << "sddhhh";
    QTest::newRow("not stepped") << QStringList{"unstepped"} << "sxdhhh";
    QTest::newRow("not stepped then stepped") << QStringList{"unstepped", "stepped"} << "sddhhh";
    QTest::newRow("not stepped then reset") << QStringList{"unstepped", "reset"} << "sddhhh";
    QTest::newRow("interrupted") << QStringList{"interrupted"} << "dddhhx";
    QTest::newRow("interrupted then back") << QStringList{"interrupted", "reconnected"} << "sddhhh";
    QTest::newRow("delayed start") << QStringList{"delayed"} << "sddhhx";
    QTest::newRow("delayed then over") << QStringList{"delayed", "undelayed"} << "sddhhh";
    QTest::newRow("delayed, interrupted, back") << QStringList{"delayed", "interrupted", "reconnected"} << "sddhhh";
    QTest::newRow("finished while interrupted") << QStringList{"answered", "interrupted", "finished"} << "xxxhsx";
    // A running test keeps its finish through the interruption, and only so long as it runs.
    QTest::newRow("running, interrupted") << QStringList{"running", "interrupted"} << "ddshhx";
    QTest::newRow("interrupted, then running") << QStringList{"interrupted", "running"} << "ddshhx";
    QTest::newRow("running, interrupted, ended") << QStringList{"running", "interrupted", "ended"} << "dddhhx";
    QTest::newRow("running, interrupted, back") << QStringList{"running", "interrupted", "reconnected"} << "dsshhh";
    QTest::newRow("running") << QStringList{"running"} << "dsshhh";
    // The first step on its way holds the next step; the run's finish stays.
    QTest::newRow("running, start held") << QStringList{"running", "delayed"} << "ddshhx";
    // A panel that tells its steps: the next step only while one goes.
    QTest::newRow("running, no step yet") << QStringList{"no step", "running"} << "ddshhh";
    QTest::newRow("running, step goes") << QStringList{"no step", "running", "step"} << "dsshhh";
    QTest::newRow("running, step over") << QStringList{"running", "step", "no step"} << "ddshhh";
    QTest::newRow("running, step goes, start held") << QStringList{"running", "step", "delayed"} << "ddshhx";
    QTest::newRow("step goes, reset") << QStringList{"running", "step", "idle", "reset", "running"} << "ddshhh";
    QTest::newRow("running, start held then over") << QStringList{"running", "delayed", "undelayed"} << "dsshhh";
    QTest::newRow("run ended") << QStringList{"running", "idle"} << "sdshhh";
    QTest::newRow("start pressed") << QStringList{"start"} << "sdshhh";
    QTest::newRow("start pressed, interrupted") << QStringList{"start", "interrupted"} << "dddhhx";
    QTest::newRow("start pressed, run ended") << QStringList{"start", "running", "idle"} << "sdshhh";
    QTest::newRow("end offered") << QStringList{"offered"} << "sdshhh";
    // A start refused before anything ran leaves nothing to finish, unless
    // a run had gone before it.
    QTest::newRow("start pressed, refused") << QStringList{"start", "refused"} << "sddhhh";
    QTest::newRow("run ended, start refused") << QStringList{"running", "idle", "start", "refused"} << "sdshhh";
    QTest::newRow("end offered, withdrawn") << QStringList{"offered", "withdrawn"} << "sddhhh";
    // The run's ending (its parking) leaves nothing for "Завершить" to end,
    // nor a step to go to,
    // unless the board no longer answers (it ends the ending without it) or a
    // refused stop holds the end (it sends the stop again); the next run
    // offers it again.
    QTest::newRow("running, ending") << QStringList{"running", "ending"} << "dddhhh";
    QTest::newRow("running, ending, interrupted") << QStringList{"running", "ending", "interrupted"} << "ddshhx";
    QTest::newRow("running, ending, held") << QStringList{"running", "ending", "held"} << "dsshhh";
    QTest::newRow("ending, run over, next run") << QStringList{"running", "ending", "idle", "running"} << "dsshhh";
    QTest::newRow("failed run's ending, end offered")
        << QStringList{"running", "ending", "idle", "offered"} << "sdshhh";
}

void TestExperimentControlWidget::modes()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    ExperimentControlWidget widget;
    for (const QString &step : steps)
        apply(widget, step);
    QCOMPARE(states(widget), expected);
}

void TestExperimentControlWidget::runButtonsRequestAtOnce()
{
    ExperimentControlWidget widget;
    QSignalSpy start(&widget, &ExperimentControlWidget::startRequested);
    QSignalSpy next(&widget, &ExperimentControlWidget::nextStepRequested);
    QSignalSpy stop(&widget, &ExperimentControlWidget::stopRequested);
    int asked = 0;
    Dialogs::ScopedResponder responder([&asked](const Dialogs::Request &) {
        ++asked;
        return Dialogs::Button(Dialogs::Yes);
    });
    widget.findChild<QPushButton *>("btnLeftStart")->click();
    // A run going: the next step acts.
    widget.setRunningMode(true);
    widget.findChild<QPushButton *>("btnMiddleNext")->click();
    widget.findChild<QPushButton *>("btnMiddleNext")->click();
    widget.findChild<QPushButton *>("btnRightStop")->click();
    QCOMPARE(start.count(), 1);
    QCOMPARE(next.count(), 2);
    QCOMPARE(stop.count(), 1);
    QCOMPARE(asked, 0);
}

void TestExperimentControlWidget::confirmations_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signal");
    const int yes = int(Dialogs::Yes);
    const int no = int(Dialogs::No);
    const int escape = int(Dialogs::NoButton);
    const QString resetTitle = QStringLiteral("Аварийный сброс");
    const QString resetText = QStringLiteral("Выполнить аварийный сброс устройства?");
    const QString backTitle = QStringLiteral("Возврат к выбору испытания");
    const QString backText = QStringLiteral("Закрыть это окно и перейти к выбору испытания?");
    const QString nullTitle = QStringLiteral("Cброс эксперимента");
    const QString nullText = QStringLiteral("Выполнить сброс эксперимента?");
    QTest::newRow("emergency stop, yes") << "btnTouchRedReset" << yes << resetTitle << resetText << "reset";
    QTest::newRow("emergency stop, no") << "btnTouchRedReset" << no << resetTitle << resetText << "";
    QTest::newRow("emergency stop, escape") << "btnTouchRedReset" << escape << resetTitle << resetText << "";
    QTest::newRow("back, yes") << "btnTouchBlueBack" << yes << backTitle << backText << "back";
    QTest::newRow("back, no") << "btnTouchBlueBack" << no << backTitle << backText << "";
    QTest::newRow("experiment reset, yes") << "btnTouchRedNull" << yes << nullTitle << nullText << "null";
    QTest::newRow("experiment reset, escape") << "btnTouchRedNull" << escape << nullTitle << nullText << "";
}

void TestExperimentControlWidget::confirmations()
{
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, signal);
    ExperimentControlWidget widget;
    QSignalSpy reset(&widget, &ExperimentControlWidget::resetRequested);
    QSignalSpy back(&widget, &ExperimentControlWidget::goBackRequested);
    QSignalSpy null(&widget, &ExperimentControlWidget::nullRequested);
    QList<Dialogs::Request> asked;
    Dialogs::ScopedResponder responder([&asked, answer](const Dialogs::Request &request) {
        asked << request;
        return Dialogs::Button(Dialogs::StandardButton(answer));
    });
    widget.findChild<QPushButton *>(button)->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().kind, Dialogs::Kind::Question);
    QCOMPARE(asked.first().parent, &widget);
    QCOMPARE(asked.first().title, title);
    QCOMPARE(asked.first().text, text);
    QVERIFY(asked.first().buttons == (Dialogs::Yes | Dialogs::No));
    QCOMPARE(reset.count(), signal == "reset" ? 1 : 0);
    QCOMPARE(back.count(), signal == "back" ? 1 : 0);
    QCOMPARE(null.count(), signal == "null" ? 1 : 0);
}

// The experiment reset button starts with a Latin C.
void TestExperimentControlWidget::resetText()
{
    ExperimentControlWidget widget;
    const QString text = widget.findChild<QPushButton *>("btnTouchRedNull")->text();
    QCOMPARE(text, QStringLiteral("Cброс эксперимента"));
    QCOMPARE(text.at(0).unicode(), ushort('C'));
}

QTEST_MAIN(TestExperimentControlWidget)
#include "tst_experimentcontrolwidget.moc"
