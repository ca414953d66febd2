// The program's main window with the real test panels, as a program of its
// own for the tests that kill it and start it again: the settings, restore
// and data folders are those of "settings.ini" in <folder> (as
// korven-simsettings makes it); the instruments are found on the boards it
// names. Message boxes are the program's own, shown and answered by mouse
// clicks on their buttons; help tips are off.
//
// <test> sets a new test up as the operator does and starts it: a click on
// the first instrument's tile, the test's button in the tab's menu, the
// specimen's lab number typed into the editor and "Готово" (on the double
// load frame the second editor likewise), a loading programme of one step
// held 30 min, and "Начать" (on the double load frame on both frames):
//   thawed      "Двойная компрессия", one 25 kPa step per frame
//   frozen      "Двойная компрессия мёрзлых грунтов", the same
//   relaxation  "Метод релаксации", one 0.100 mm step
// With --restore the program is started with its restore option; with
// --click the operator clicks the tile of the instrument once the tiles are
// shown. A question about an unfinished test is answered "OK" after
// --answer-after-ms (0), as an operator who reads it first ("Отмена" with
// --cancel); every other box is answered "OK" or "Да" at once.
//
// It writes "grid" once the tiles are shown, "box <text>" for every box it
// answers, "tabs <n>" whenever the number of tabs changes, "editor" when a
// specimen editor opens in a resumed tab, "started <frame>" when a frame's
// test starts, "running <frame>" when a frame's loading starts, "log: <text>"
// for every message of the first frame's log (those it holds as the test is
// first seen, then each as it comes), "finished" when the first
// frame's test has ended and "counts <text>" whenever the status bar's counts
// of instruments and unfinished tests change. A line "stop" on its standard input presses
// "Завершить" (of each frame that runs); "stop 1" and "start 1" press
// "Завершить" and "Начать" of the first frame alone; "plots 1" writes every
// sample of the first frame's time plots (printTimeCurves).
//
// With --park-first the first frame's "Перевести нагрузочную траверсу в
// исходное положение" is ticked before the start. It writes "title <window
// title>" after the "box" line of each box, "failed 1" when a failed
// operation cut the first frame's run short, and, for a resumed double
// panel, "offered 1 start=<0|1> stop=<0|1>": whether the first frame's
// "Начать" and "Завершить" are offered once the panel is built, then
// "row 1 start=<0|1> stop=<0|1>" each time that changes.
//   labwindow_runner <folder> <test> [--restore | --click] [--answer-after-ms <ms>] [--cancel] [--park-first]

#include "../views/PlotSamples.h"
#include "AbstractCompressionExperiment.h"
#include "AbstractDoubleExperiment.h"
#include "AbstractExperimentView.h"
#include "AbstractOperation.h"
#include "ApplicationDir.h"
#include "CompressionDoubleExperiment.h"
#include "CompressionViews.h"
#include "ExperimentContainer.h"
#include "ExperimentSequencer.h"
#include "FramePrompts.h"
#include "Instrument.h"
#include "InstrumentButton.h"
#include "InstrumentGrid.h"
#include "InstrumentManager.h"
#include "InstrumentModel.h"
#include "Laboratory.h"
#include "LogModel.h"
#include "Logger.h"
#include "MainWindow.h"
#include "MaxPressureModel.h"
#include "RelaxationCompressionOperation.h"
#include "RelaxationLoadingModel.h"
#include "Resources.h"
#include "SettingsManager.h"
#include "SimpleSpecimenEditor.h"
#include "StaticLoadingOperation.h"
#include "StepCells.h"
#include "SteppedLoadingModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTest>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace Measurements;

namespace {

const QString ResumeQuestion = QStringLiteral("На приборе найден незавершённый эксперимент");

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A mouse click; a button on a tab not shown is pressed as its tab would let.
void click(QAbstractButton *button)
{
    if (!button)
        return;
    if (button->isVisible())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        button->click();
}

template <typename T>
T *visibleChild(QWidget *parent, const QString &name)
{
    for (T *child : parent->findChildren<T *>(name)) {
        if (child->isVisibleTo(parent))
            return child;
    }
    return nullptr;
}

// The editor the operator sees: the one not yet on its way out.
SimpleSpecimenEditor *editorOf(QWidget *container, const QSet<SimpleSpecimenEditor *> &done = {})
{
    for (SimpleSpecimenEditor *editor : container->findChildren<SimpleSpecimenEditor *>()) {
        if (!done.contains(editor))
            return editor;
    }
    return nullptr;
}

// Types the specimen's lab number and presses "Готово".
SimpleSpecimenEditor *enterSpecimen(QWidget *container, const QString &id, const QSet<SimpleSpecimenEditor *> &done)
{
    SimpleSpecimenEditor *editor = editorOf(container, done);
    if (!editor)
        return nullptr;
    auto *line = editor->findChild<QLineEdit *>(QStringLiteral("lineId"));
    line->clear();
    QTest::keyClicks(line, id);
    click(editor->findChild<QPushButton *>(QStringLiteral("btnHugeReady")));
    return editor;
}

// Answers every box the program shows: the resume question after the
// operator has read it, any other at once.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer(int resumeAnswerMs, bool cancelResume)
        : m_resumeAnswerMs(resumeAnswerMs)
        , m_cancelResume(cancelResume)
    {
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &BoxAnswerer::look);
        poll->start(50);
    }

private:
    void look()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible() || m_seen.contains(box))
                continue;
            m_seen.insert(box);
            // A text in rich text as the operator reads it.
            QString text = Qt::mightBeRichText(box->text())
                               ? QTextDocumentFragment::fromHtml(box->text()).toPlainText()
                               : box->text();
            const bool question = text.startsWith(ResumeQuestion);
            say(QStringLiteral("box ") + text.replace(QLatin1Char('\n'), QLatin1Char(' ')));
            say(QStringLiteral("title ") + box->windowTitle());
            const int delay = question ? m_resumeAnswerMs : 100;
            const bool cancel = question && m_cancelResume;
            QTimer::singleShot(delay, this, [box = QPointer<QMessageBox>(box), cancel] {
                if (!box)
                    return;
                QAbstractButton *button = box->button(cancel ? QMessageBox::Cancel : QMessageBox::Ok);
                if (!button)
                    button = box->button(QMessageBox::Yes);
                click(button);
            });
        }
    }

    int m_resumeAnswerMs;
    bool m_cancelResume;
    QSet<QMessageBox *> m_seen;
};

// The lines of a test's run: its starts, its loadings, its log and its end.
void follow(QObject *experiment)
{
    if (auto *pair = qobject_cast<AbstractDoubleExperiment *>(experiment)) {
        QObject::connect(pair, &AbstractDoubleExperiment::started, [] { say(QStringLiteral("started 1")); });
        QObject::connect(pair, &AbstractDoubleExperiment::startedSecond, [] { say(QStringLiteral("started 2")); });
        QObject::connect(pair, &AbstractDoubleExperiment::finished, [] { say(QStringLiteral("finished")); });
        QObject::connect(pair, &AbstractDoubleExperiment::failed, [] { say(QStringLiteral("failed 1")); });
        if (auto *compression = qobject_cast<CompressionDoubleExperiment *>(pair)) {
            QObject::connect(compression->firstLoadingOperation(), &AbstractOperation::started,
                             [] { say(QStringLiteral("running 1")); });
            QObject::connect(compression->secondLoadingOperation(), &AbstractOperation::started,
                             [] { say(QStringLiteral("running 2")); });
        }
    } else if (auto *sequencer = qobject_cast<ExperimentSequencer *>(experiment)) {
        QObject::connect(sequencer, &ExperimentSequencer::started, [] { say(QStringLiteral("started 1")); });
        QObject::connect(sequencer, &ExperimentSequencer::finished, [] { say(QStringLiteral("finished")); });
        for (AbstractOperation *operation : sequencer->mainOperations())
            QObject::connect(operation, &AbstractOperation::started, [] { say(QStringLiteral("running 1")); });
    }
    Logger *logger = nullptr;
    if (auto *pair = qobject_cast<AbstractDoubleExperiment *>(experiment))
        logger = pair->logger();
    else if (auto *sequencer = qobject_cast<ExperimentSequencer *>(experiment))
        logger = sequencer->logger();
    if (logger) {
        const LogModel *log = logger->logModel();
        // What the panel wrote as it was built (a resume's messages) first.
        for (int row = 0; row < log->rowCount(); ++row)
            say(QStringLiteral("log: ") + log->index(row, log->columnCount() - 1).data().toString());
        QObject::connect(log, &QAbstractItemModel::rowsInserted, [log](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                say(QStringLiteral("log: ") + log->index(row, log->columnCount() - 1).data().toString());
        });
    }
}

// One step held 30 min on each frame the instrument runs.
bool setProgramme(QObject *experiment, const QString &test, bool twoFrames)
{
    if (auto *pair = qobject_cast<CompressionDoubleExperiment *>(experiment)) {
        SteppedLoadingModel::Step step;
        step.pressure = Pressure::fromKilopascals(25.0);
        step.criterion = StepCells::Duration;
        step.duration = TimeLongInterval::fromHoursMinutesSeconds(0, 30, 0);
        pair->firstLoadingOperation()->model()->addStep(step);
        if (twoFrames)
            pair->secondLoadingOperation()->model()->addStep(step);
        return test != QLatin1String("relaxation");
    }
    auto *compression = qobject_cast<CompressionRelaxationExperiment *>(experiment);
    RelaxationCompressionOperation *operation = compression ? compression->relaxationCompressionOperation() : nullptr;
    if (!operation)
        return false;
    RelaxationLoadingModel::Step step;
    step.deformation = Length::fromMillimeters(0.1);
    step.criterion = StepCells::Duration;
    step.duration = TimeInterval::fromHoursMinutesSeconds(0, 30, 0);
    operation->model()->addStep(step);
    operation->maxPressureModel()->setValue(5000.0);
    return test == QLatin1String("relaxation");
}

QWidget *controlsOf(QWidget *view)
{
    if (QWidget *first = view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons")))
        return first;
    return view;
}

// What the first frame's row offers: "start=<0|1> stop=<0|1>", empty on a
// panel without the row.
QString offeredFirst(QWidget *view)
{
    QWidget *row = view ? view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons")) : nullptr;
    if (!row)
        return QString();
    const auto offered = [row](const char *name) {
        auto *button = row->findChild<QPushButton *>(QLatin1String(name));
        return button && button->isEnabled() && !button->isHidden() ? 1 : 0;
    };
    return QStringLiteral("start=%1 stop=%2").arg(offered("btnLeftStart")).arg(offered("btnRightStop"));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    ApplicationDir::setOverride(args.at(1));
    const QString test = args.at(2);
    const bool restore = args.contains(QStringLiteral("--restore"));
    const bool clickTile = args.contains(QStringLiteral("--click"));
    const bool resume = restore || clickTile;
    const int answerAt = args.indexOf(QStringLiteral("--answer-after-ms"));
    const int answerMs = answerAt > 0 ? args.value(answerAt + 1).toInt() : 0;

    Resources::init();
    registerCompressionViews();
    FramePrompts prompts;
    BoxAnswerer answerer(answerMs, args.contains(QStringLiteral("--cancel")));
    Laboratory lab;
    const bool settingsRead = lab.start();
    SettingsManager::instance().setEnableTips(false);
    MainWindow window(lab, settingsRead);
    window.setRestoreOption(restore);
    window.resize(1280, 900);
    window.show();
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabMain"));

    // The tabs, and a specimen editor in a resumed tab, as they come.
    int shownTabs = -1;
    bool editorSaid = false;
    QObject *followed = nullptr;
    QString shownOffer;
    QString shownCounts;
    auto *counts = window.findChild<QLabel *>(QStringLiteral("lblStatusCounts"));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (counts && counts->text() != shownCounts) {
            shownCounts = counts->text();
            say(QStringLiteral("counts ") + shownCounts);
        }
        if (tabs->count() != shownTabs) {
            shownTabs = tabs->count();
            say(QStringLiteral("tabs %1").arg(shownTabs));
        }
        auto *container = qobject_cast<ExperimentContainer *>(tabs->widget(1));
        if (!resume || !container)
            return;
        if (!editorSaid && editorOf(container)) {
            editorSaid = true;
            say(QStringLiteral("editor"));
        }
        QObject *experiment = container->experimentObject();
        const QString offered = offeredFirst(container->view());
        if (experiment && experiment != followed) {
            followed = experiment;
            follow(experiment);
            if (!offered.isEmpty())
                say(QStringLiteral("offered 1 ") + offered);
        }
        if (followed && offered != shownOffer) {
            shownOffer = offered;
            if (!offered.isEmpty())
                say(QStringLiteral("row 1 ") + offered);
        }
    });
    watch.start(20);

    // "stop" on the standard input: "Завершить" of the first frame.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t read = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (read <= 0) {
            input.setEnabled(false);
            return;
        }
        auto *container = qobject_cast<ExperimentContainer *>(tabs->widget(1));
        const QByteArray command = QByteArray(line).trimmed();
        if (!container || !container->view())
            return;
        QWidget *view = container->view();
        if (command == "plots 1") {
            if (QWidget *frame = view->findChild<QWidget *>(QStringLiteral("tabWidgetFirst")))
                printTimeCurves(frame);
            return;
        }
        if (command == "stop 1" || command == "start 1") {
            auto *row = view->findChild<QWidget *>(QStringLiteral("wgtFirstControlButtons"));
            click(row ? row->findChild<QPushButton *>(command == "stop 1" ? QStringLiteral("btnRightStop")
                                                                         : QStringLiteral("btnLeftStart"))
                      : nullptr);
            return;
        }
        if (command != "stop")
            return;
        click(visibleChild<QPushButton>(controlsOf(view), QStringLiteral("btnRightStop")));
        const bool twoFrames =
            container->instrument() && container->instrument()->type() == int(InstrumentModel::DoubleFrame);
        QWidget *second = twoFrames ? view->findChild<QWidget *>(QStringLiteral("wgtSecondControlButtons")) : nullptr;
        if (second) {
            auto *stop = second->findChild<QPushButton *>(QStringLiteral("btnRightStop"));
            if (stop && stop->isEnabled())
                click(stop);
        }
    });

    // Once the tiles are shown: the operator's clicks.
    QTimer tiles;
    QObject::connect(&tiles, &QTimer::timeout, [&] {
        auto *grid = qobject_cast<InstrumentGrid *>(tabs->widget(0));
        if (!grid)
            return;
        tiles.stop();
        say(QStringLiteral("grid"));
        if (restore)
            return;
        const QList<Instrument *> instruments = InstrumentManager::instance().instruments();
        if (instruments.isEmpty()) {
            say(QStringLiteral("no instrument"));
            QCoreApplication::exit(3);
            return;
        }
        Instrument *instrument = instruments.first();
        click(grid->buttonForInstrument(instrument));
        if (resume)
            return;

        auto *container = qobject_cast<ExperimentContainer *>(tabs->widget(1));
        const char *button = test == QLatin1String("thawed")   ? "btnHugeDoubleCompression"
                             : test == QLatin1String("frozen") ? "btnHugeDoubleFrozenCompression"
                                                               : "btnHugeRelaxationCompression";
        click(container ? visibleChild<QPushButton>(container, QLatin1String(button)) : nullptr);
        const bool twoFrames = instrument->type() == int(InstrumentModel::DoubleFrame);
        QSet<SimpleSpecimenEditor *> done;
        SimpleSpecimenEditor *first = container ? enterSpecimen(container, QStringLiteral("S-1"), done) : nullptr;
        done << first;
        if (first && twoFrames)
            done << enterSpecimen(container, QStringLiteral("S-2"), done);
        QObject *experiment = container ? container->experimentObject() : nullptr;
        if (!first || !experiment || !setProgramme(experiment, test, twoFrames)) {
            say(QStringLiteral("not set up"));
            QCoreApplication::exit(4);
            return;
        }
        follow(experiment);
        QWidget *view = container->view();
        // The first frame parked at its end, as asked.
        const auto tick = [view](const char *name, bool wanted) {
            auto *box = view->findChild<QCheckBox *>(QLatin1String(name));
            if (!box || box->isChecked() == wanted)
                return;
            // On its box, beside its text.
            if (box->isVisible())
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
            else
                box->click();
        };
        if (args.contains(QStringLiteral("--park-first")))
            tick("chkParkLoadFirst", true);
        click(visibleChild<QPushButton>(controlsOf(view), QStringLiteral("btnLeftStart")));
        if (twoFrames) {
            if (QWidget *second = view->findChild<QWidget *>(QStringLiteral("wgtSecondControlButtons")))
                click(second->findChild<QPushButton *>(QStringLiteral("btnLeftStart")));
        }
    });
    tiles.start(50);
    return app.exec();
}
