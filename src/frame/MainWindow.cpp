#include "MainWindow.h"

#include "AboutDialog.h"
#include "CalculatorDialog.h"
#include "CalibrationDialog.h"
#include "ClientManager.h"
#include "Dialogs.h"
#include "GlobalHelper.h"
#include "ExperimentContainer.h"
#include "ExperimentManager.h"
#include "ForceSeating.h"
#include "HelpManager.h"
#include "HelpTipDialog.h"
#include "Instrument.h"
#include "InstrumentClient.h"
#include "InstrumentConfig.h"
#include "InstrumentButton.h"
#include "InstrumentGrid.h"
#include "InstrumentManager.h"
#include "Laboratory.h"
#include "LoadFrame.h"
#include "ManualRestoreDialog.h"
#include "Measurements.h"
#include "MinibusClient.h"
#include "MinibusStatView.h"
#include "PanelStatus.h"
#include "ProgressLabel.h"
#include "RangeGuard.h"
#include "ResumeReason.h"
#include "ServiceDialog.h"
#include "SettingsDialog.h"
#include "SettingsManager.h"
#include "Stepper.h"
#include "StepperUnit.h"
#include "StyleEditDialog.h"
#include "Volumeter.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr int FlushIntervalMs = 1500;
constexpr int ExitPollMs = 20;

// The address of the operator questionnaire opened by "Оставить отзыв" (the
// command is hidden); none is run for this site.
const char *const FeedbackUrl = "";

// The drives whose positions tell whether the controller kept them.
QList<const StepperUnit *> watchedDrives(const Instrument *instrument)
{
    const InstrumentUnits units = instrument->units();
    return {units.loadFrame, units.shearDevice, units.cellVolumeter, units.poreVolumeter};
}

// The controller lost its positions when the load frame, the shear device
// and both volumeters all stand exactly at 0 mm.
int restoreReason(const Instrument *instrument)
{
    return int(resumeReason(watchedDrives(instrument)));
}

// The instrument's unfinished test is over for good: its restore files and
// their "-template.xml" companions go, as a finished test's do, and the
// store forgets it. It needs no window: a closed tab's page may go last.
void discardRecord(const QString &instrumentName)
{
    const QString restorePath = SettingsManager::instance().restorePath();
    if (restorePath.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "no restore folder is set; nothing deleted";
    } else {
        // The name followed by "-" and ending in ".xml".
        const QString prefix = instrumentName + QLatin1Char('-');
        const QDir dir(restorePath);
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &file : files) {
            const QString fileName = file.fileName();
            if (!fileName.startsWith(prefix) || !fileName.endsWith(QLatin1String(".xml")))
                continue;
            qDebug() << Q_FUNC_INFO << "remove -" << file.absoluteFilePath();
            if (!QFile::remove(file.absoluteFilePath()))
                qWarning() << Q_FUNC_INFO << "cannot remove" << file.absoluteFilePath();
        }
    }
    if (!ExperimentManager::instance()->remove_experiment(instrumentName))
        qDebug() << Q_FUNC_INFO << QStringLiteral("Error: m_experiments not removed %1").arg(instrumentName);
}

} // namespace

MainWindow::MainWindow(Laboratory &laboratory, bool settingsRead, QWidget *parent)
    : QMainWindow(parent)
    , m_lab(laboratory)
    , m_ui(new Ui::MainWindow)
{
    m_idleTimer = new QTimer(this);
    m_flushTimer = new QTimer(this);
    m_restoreWatch = new QFileSystemWatcher(this);
    m_idleTimer->setObjectName(QStringLiteral("idleTimer"));
    m_flushTimer->setObjectName(QStringLiteral("flushTimer"));
    m_ui->setupUi(this);
    m_countsLabel = new QLabel(this);
    m_countsLabel->setObjectName(QStringLiteral("lblStatusCounts"));
    statusBar()->addPermanentWidget(m_countsLabel, 1);
    CalibrationDialog::registerWithReadouts();
    // A number typed beyond a box's range is refused with the range in every
    // window of the program, never cut to fit.
    RangeGuard::install(QCoreApplication::instance());

    SettingsManager &settings = SettingsManager::instance();
    const double idleMs =
        Measurements::TimeInterval::fromHoursMinutesSeconds(0, settings.idleRestoreTime(), 0).toMilliseconds();
    m_idleTimer->setInterval(int(qBound(0.0, idleMs, double(std::numeric_limits<int>::max()))));
    m_idleTimer->setSingleShot(true);

    m_flushTimer->setInterval(FlushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, [] {
        std::fflush(stderr);
        std::fflush(stdout);
    });
    m_flushTimer->start();

    if (!settingsRead) {
        Dialogs::warning(this, tr("Внимание"),
                         tr("<p><b>Не удалось загрузить настройки.</b></p><p>Перейдите в \"Система->Настройки\" и "
                            "установите необходимые параметры, после чего перезапустите программу.</p>"),
                         QMessageBox::Ok);
    }

    installTabReader();
    updateWindowTitle();
    HelpManager::instance().setMainWindow(this);

    connect(&m_lab, &Laboratory::scanStarted, this, &MainWindow::showScanStarted);
    connect(&m_lab, &Laboratory::scanSettled, this, &MainWindow::onScanFinished);
    connect(m_idleTimer, &QTimer::timeout, this, &MainWindow::onIdleTimeout);
    // A resumed test that ends removes its files: the count drops with them.
    // A test that begins to wait (a failed stage's record) adds to it. A test
    // ended normally is over from its end, while its file stands for the
    // panel's last moments.
    const auto recount = [this] {
        if (m_lab.experiments().experimentCount() != m_shownExperimentCount
            || m_lab.experiments().waitingInstruments() != m_shownWaiting)
            showCounts();
    };
    connect(m_restoreWatch, &QFileSystemWatcher::directoryChanged, this, recount);
    connect(&m_lab.experiments(), &ExperimentManager::closingChanged, this, recount);
    connect(&m_lab.experiments(), &ExperimentManager::restoreFileRefused, this, &MainWindow::showRefusedRestoreFile);
    connect(&m_lab, &Laboratory::drivesHalted, this, &MainWindow::showHaltedDrives);
    connect(m_ui->actRescan, &QAction::triggered, this, &MainWindow::scanForInstruments);
    connect(m_ui->tabMain, &QTabWidget::tabCloseRequested, this, &MainWindow::onTabCloseRequested);
    connect(m_ui->tabMain, &QTabWidget::currentChanged, this, &MainWindow::showTipsInSight);
    connect(&HelpManager::instance(), &HelpManager::instrumentNeedsAttention, this,
            &MainWindow::onInstrumentNeedsAttention);

    // The laboratory's first search has begun before the window.
    if (m_lab.isScanning())
        showScanStarted();

    m_ui->actionManualRestore->setEnabled(false);
    m_ui->actionFeedback->setVisible(false);
    m_ui->actionHelpManager->setVisible(false);
}

MainWindow::~MainWindow()
{
    // The tabs' tests end as the window's children go, and an instrument
    // whose state they change would have the counts shown by a window
    // already half taken down.
    for (Instrument *instrument : m_lab.instruments().instruments())
        disconnect(instrument, nullptr, this, nullptr);
    // A panel that goes with its tab takes its file's closing mark off.
    disconnect(&m_lab.experiments(), &ExperimentManager::closingChanged, this, nullptr);
}

void MainWindow::setRestoreOption(bool restore)
{
    m_restoreOption = restore;
}

void MainWindow::updateWindowTitle()
{
    setWindowTitle(SettingsManager::instance().serviceMode() ? QStringLiteral("ROTVA service mode!")
                                                             : QStringLiteral("ROTVA"));
}

void MainWindow::showWarning(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, tr("Предупреждение"), text, QMessageBox::Ok, this);
    box->setModal(false);
    box->show();
}

void MainWindow::installTabReader()
{
    GlobalHelper::setTabReader([](QObject *object) {
        QVector<GlobalHelper::TabPage> pages;
        if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
            for (int i = 0; i < tabs->count(); ++i)
                pages.append({tabs->widget(i), tabs->tabText(i)});
        }
        return pages;
    });
}

void MainWindow::setManualRestoreOpen(bool open)
{
    m_manualRestoreOpen = open;
}

bool MainWindow::instrumentInSight(const QString &instrumentName) const
{
    const auto hasTab = std::any_of(m_instruments.cbegin(), m_instruments.cend(), [&instrumentName](const Instrument *instrument) {
        return instrument->name() == instrumentName;
    });
    const Instrument *shown = m_instruments.value(m_ui->tabMain->currentWidget());
    return !hasTab || (shown && shown->name() == instrumentName);
}

void MainWindow::showTipsInSight()
{
    QSet<QString> waiting;
    for (HelpTipDialog *tip : findChildren<HelpTipDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
        const bool inSight = instrumentInSight(tip->instrumentName());
        if (!inSight)
            waiting.insert(tip->instrumentName());
        if (inSight == tip->isVisible())
            continue;
        tip->setVisible(inSight);
        if (inSight)
            tip->activateWindow();
    }
    for (int i = 1; i < m_ui->tabMain->count(); ++i) {
        const Instrument *instrument = m_instruments.value(m_ui->tabMain->widget(i));
        const bool marked = instrument && waiting.contains(instrument->name());
        m_ui->tabMain->setTabIcon(i, marked ? style()->standardIcon(QStyle::SP_MessageBoxInformation) : QIcon());
        m_ui->tabMain->setTabToolTip(i, marked ? tr("Подсказка ждёт подтверждения на этой вкладке") : QString());
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_exiting) {
        event->ignore();
        return;
    }
    const bool confirmed = askExit();
    // The window stays until the stop commands are out; the event loop then ends.
    event->ignore();
    if (confirmed)
        exitProgram();
}

void MainWindow::scanForInstruments()
{
    m_lab.scan();
}

void MainWindow::showScanStarted()
{
    m_ui->actRescan->setEnabled(false);
    m_ui->actionManualRestore->setEnabled(false);
    auto *label = new ProgressLabel(this);
    connect(&m_lab.instruments(), &InstrumentManager::progressChanged, label, &ProgressLabel::setProgress);
    setTabZeroWidget(label, tr("Поиск устройств"));
    if (SettingsManager::instance().enableIdleRestore())
        m_idleTimer->start();
}

void MainWindow::onScanFinished()
{
    m_ui->actRescan->setEnabled(true);
    m_ui->actionManualRestore->setEnabled(true);

    InstrumentManager &instruments = m_lab.instruments();
    const int instrumentCount = instruments.instrumentCount();
    const int experimentCount = m_lab.experiments().experimentCount();

    if (instrumentCount < 1) {
        auto *label = new QLabel(tr("Устройства не обнаружены"), this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        label->setObjectName(QStringLiteral("lblProgressInstrumentsNotFound"));
        setTabZeroWidget(label, tr("Подключенные устройства"));
    } else {
        auto *grid = new InstrumentGrid(this);
        for (Instrument *instrument : instruments.instruments()) {
            instrument->setType(SettingsManager::instance().instrumentConfig(instrument->name())->instrumentType);
            instrument->refreshVolumeters();
            grid->addInstrument(instrument);
            connect(instrument, &Instrument::connectionLostChanged, this, &MainWindow::showCounts,
                    Qt::UniqueConnection);
            // A test that ends or fails may leave a record that waits.
            connect(instrument, &Instrument::stateChanged, this, &MainWindow::showCounts, Qt::UniqueConnection);
        }
        connect(grid, &InstrumentGrid::instrumentSelected, this, &MainWindow::onInstrumentSelected);
        setTabZeroWidget(grid, tr("Подключенные устройства"));
    }

    qInfo() << Q_FUNC_INFO << "Scan finished" << instrumentCount << "instrument(s) total" << experimentCount
            << "experiment(s) to resume total";
    showCounts();

    if (SettingsManager::instance().enableIdleRestore())
        m_idleTimer->start();

    if (m_restoreOption) {
        for (Instrument *instrument : instruments.instruments()) {
            if (!m_endedByOperator.contains(instrument->name())
                && m_lab.experiments().unfinishedRecord(instrument->name()).unfinished)
                onInstrumentSelected(instrument);
        }
    }
}

void MainWindow::showCounts()
{
    const QString folder = SettingsManager::instance().restorePath();
    const QStringList watched = m_restoreWatch->directories();
    if (watched != QStringList{folder}) {
        if (!watched.isEmpty())
            m_restoreWatch->removePaths(watched);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            m_restoreWatch->addPath(folder);
    }
    m_shownExperimentCount = m_lab.experiments().experimentCount();
    m_shownWaiting = m_lab.experiments().waitingInstruments();
    if (auto *grid = qobject_cast<InstrumentGrid *>(m_ui->tabMain->widget(0))) {
        for (Instrument *instrument : m_lab.instruments().instruments()) {
            if (InstrumentButton *tile = grid->buttonForInstrument(instrument))
                tile->setTestWaiting(m_shownWaiting.contains(instrument->name()));
        }
    }
    // The instruments that answer now: a pulled port or a silent board is
    // not counted until it is back.
    int connected = 0;
    for (const Instrument *instrument : m_lab.instruments().instruments())
        connected += instrument->isConnectionLost() ? 0 : 1;
    m_countsLabel->setText(tr("Устройств подключено: %1 \tНезавершенных экспериментов найдено: %2")
                               .arg(connected)
                               .arg(m_shownExperimentCount));
}

void MainWindow::showRefusedRestoreFile(const QString &instrumentName, const QString &fileName, const QString &reason,
                                        const QString &setAsidePath)
{
    QString text = tr("Незавершенный эксперимент прибора %1 не может быть продолжен.\n\nФайл восстановления: %2\n"
                      "Причина: %3")
                       .arg(instrumentName, fileName, reason);
    text += setAsidePath.isEmpty()
                ? tr("\n\nФайл не удалось перенести: он будет проверен снова при следующем поиске.")
                : tr("\n\nФайл сохранен в папке \"%1\" и больше не проверяется.")
                      .arg(QDir::toNativeSeparators(QFileInfo(setAsidePath).absolutePath()));
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Предупреждение"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("refusedRestoreFileBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::showHaltedDrives(const QString &instrumentName, const QStringList &drives, const QString &loads)
{
    // The halted drives ran at a speed: no regulator held their load, which
    // is what their force read once they stood.
    QString text = tr("Прибор %1 не ведет испытание, но его приводы двигались и остановлены при запуске "
                      "программы (испытание, оставленное без программы).\n\nОстановлены: %2.")
                       .arg(instrumentName, drives.join(QStringLiteral(", ")));
    if (!loads.isEmpty())
        text += tr("\nНагрузка на образце по последнему показанию: %1.").arg(loads);
    text += tr(" Проверьте образец.");
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Предупреждение"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("haltedDrivesBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainWindow::sayLoadsLeft(Instrument *instrument, const ExperimentManager::Experiment &record)
{
    // The test given up leaves the loads it set where they are (its
    // regulators hold on): the operator hears what the specimen carries, as
    // at the end of a test, with the force each unit reads now.
    struct Reads
    {
        int left = 0;
        QList<const LoadFrame *> loaded;
    };
    auto reads = std::make_shared<Reads>();
    const QPointer<MainWindow> window(this);
    const QPointer<Instrument> guarded(instrument);
    const auto told = [window, guarded, reads] {
        if (!window || !guarded)
            return;
        const QString text = ForceSeating::loadsLeft(reads->loaded, guarded.data());
        if (text.isEmpty())
            return;
        qWarning().noquote() << guarded->name() << text;
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Предупреждение"),
                                    tr("Испытание прибора %1 не продолжено.\n\n%2").arg(guarded->name(), text),
                                    QMessageBox::Ok, window.data());
        box->setObjectName(QStringLiteral("loadsLeftBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    for (const PanelStatus::UnitOwnLoad &mark : PanelStatus::unitOwnLoads(instrument)) {
        if (!(record.*mark.second))
            continue;
        const QPointer<LoadFrame> unit(mark.first);
        const bool asked = mark.first->readForce([reads, unit, told](bool answered) {
            if (answered && unit && unit->force().toNewtons() > ForceSeating::contactForce(unit).toNewtons())
                reads->loaded << unit.data();
            if (--reads->left == 0)
                told();
        });
        if (asked)
            ++reads->left;
    }
}

void MainWindow::setTabZeroWidget(QWidget *page, const QString &title)
{
    QTabWidget *tabs = m_ui->tabMain;
    if (tabs->count() > 0) {
        QWidget *old = tabs->widget(0);
        const int current = tabs->currentIndex();
        tabs->removeTab(0);
        tabs->insertTab(0, page, title);
        if (current == 0)
            tabs->setCurrentIndex(0);
        old->deleteLater();
    } else {
        tabs->addTab(page, title);
    }
}

bool MainWindow::awaitDrivePositions(Instrument *instrument)
{
    if (m_positionWaits.contains(instrument))
        return true;
    if (m_positionWaitsOver.remove(instrument))
        return false;
    QList<Stepper *> unread;
    for (const StepperUnit *unit : watchedDrives(instrument)) {
        if (unit && !unit->stepper()->positionKnown())
            unread << unit->stepper();
    }
    if (unread.isEmpty())
        return false;

    qInfo() << Q_FUNC_INFO << instrument->name() << "reads its drives' positions before the resume";
    auto *wait = new QObject(this);
    m_positionWaits.insert(instrument, wait);
    const QPointer<Instrument> guarded(instrument);
    // The wait ends once, by the last answer or by its time, whichever comes
    // first: the resume it takes up may show a box whose event loop would
    // otherwise let the other one take it up again. The wait's object goes
    // only when the event loop that began the wait has it back.
    auto ended = std::make_shared<bool>(false);
    const auto over = [this, guarded, instrument, wait, ended] {
        if (*ended)
            return;
        *ended = true;
        m_positionWaits.remove(instrument);
        wait->deleteLater();
        if (!guarded)
            return;
        m_positionWaitsOver.insert(instrument);
        onInstrumentSelected(instrument);
    };
    const auto answered = [unread, over] {
        for (const Stepper *stepper : unread) {
            if (!stepper->positionKnown())
                return;
        }
        over();
    };
    for (Stepper *stepper : unread) {
        connect(stepper, &Stepper::positionRead, wait, answered);
        stepper->requestPosition();
    }
    QTimer::singleShot(PositionWaitMs, wait, [over, name = instrument->name()] {
        qWarning() << "MainWindow::awaitDrivePositions" << name
                   << "not every drive reported its position; resuming with what is known";
        over();
    });
    return true;
}

ExperimentContainer *MainWindow::openInstrumentTab(Instrument *instrument)
{
    m_endedByOperator.remove(instrument->name());
    auto *container = new ExperimentContainer(instrument, this);
    m_containers.insert(instrument, container);
    m_instruments.insert(container, instrument);
    const int index = m_ui->tabMain->addTab(container, instrument->name());
    m_ui->tabMain->setCurrentIndex(index);
    return container;
}

void MainWindow::onInstrumentSelected(Instrument *instrument)
{
    if (!instrument)
        return;
    ExperimentContainer *existing = m_containers.value(instrument);
    qInfo() << Q_FUNC_INFO << "[instrumentSelected]" << instrument->name() << existing << "containers:" << m_containers.size()
            << m_containers;

    if (existing) {
        m_ui->tabMain->setCurrentWidget(existing);
    } else if (m_resumeQuestions.contains(instrument)) {
        qInfo() << Q_FUNC_INFO << instrument->name() << "its resume question waits for the answer";
    } else {
        const QString name = instrument->name();
        // Only looked at until the operator resumes it: a record nobody
        // takes stays the store's, specimens and all.
        ExperimentManager::Experiment found = m_lab.experiments().unfinishedRecord(name);
        // A test that began to wait since the last search (a failed stage's
        // record written in this session) is what the tile says: the search
        // reads it now, and the tile opens it as after a restart.
        if (!found.unfinished && m_lab.experiments().waitingInstruments().contains(name)) {
            rescanExperiments();
            found = m_lab.experiments().unfinishedRecord(name);
        }
        if (!found.unfinished) {
            openInstrumentTab(instrument);
        } else if (!awaitDrivePositions(instrument)) {
            const int reason = restoreReason(instrument);
            qInfo() << Q_FUNC_INFO << name << "Restore reason:" << reason;

            Dialogs::Button answer = QMessageBox::Ok;
            if (!m_restoreOption || m_endedByOperator.contains(name)) {
                Dialogs::Request request;
                request.kind = Dialogs::Kind::Question;
                // The record's facts in a table: each value stands under the
                // one above it, however long its heading.
                request.text = tr("<p>На приборе найден незавершённый эксперимент.</p><table>"
                                  "<tr><td style=\"padding-right:8px\">Дата эксперимента:</td><td>%1</td></tr>"
                                  "<tr><td style=\"padding-right:8px\">Тип эксперимента:</td><td>%2</td></tr>"
                                  "<tr><td style=\"padding-right:8px\">Этап:</td><td>%3</td></tr></table>")
                                   .arg(found.startTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                                        found.typeText.toHtmlEscaped(), found.stageText.toHtmlEscaped());
                request.informativeText = tr("Вы желаете продолжить эксперимент?");
                request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
                request.defaultButton = QMessageBox::Ok;
                const QPointer<Instrument> guarded(instrument);
                m_resumeQuestions.insert(instrument);
                answer = Dialogs::ask(request);
                m_resumeQuestions.remove(instrument);
                if (!guarded) {
                    qWarning() << Q_FUNC_INFO << name << "left the list while its resume was asked";
                    return;
                }
            }

            // Taken now: a rescan while the question was open has read the
            // file again.
            ExperimentManager::Experiment record;
            if (answer == QMessageBox::Ok)
                record = m_lab.experiments().checkForUnfinished(name);
            if (answer == QMessageBox::Ok && !record.unfinished) {
                openInstrumentTab(instrument);
            } else if (answer == QMessageBox::Ok) {
                record.restoreReason = reason;
                ExperimentContainer *container = openInstrumentTab(instrument);
                container->setAutoStart(SettingsManager::instance().enableAutoStart());
                container->autoResumeRequested(&record);
                m_lab.experiments().setUnfinished(false, name);
                MinibusClient *client = m_lab.clients().client(Instrument::parseName(name).portName);
                if (client) {
                    connect(client, &MinibusClient::clientReconnected, container,
                            &ExperimentContainer::onClientReconnected);
                } else {
                    qWarning() << Q_FUNC_INFO << "no bus client for the port of" << name;
                }
            } else {
                qDebug() << Q_FUNC_INFO << "cancel restore of the found experiment";
                discardRecord(name);
                openInstrumentTab(instrument);
                sayLoadsLeft(instrument, found);
            }
        }
    }

    if (m_idleTimer->isActive())
        m_idleTimer->stop();
}

void MainWindow::onTabCloseRequested(int idx)
{
    if (idx == 0) {
        confirmExit();
        return;
    }
    Instrument *instrument = m_instruments.value(m_ui->tabMain->widget(idx));
    const bool running = instrument && instrument->state() == Instrument::Running;
    // A resumed test that waits for the operator (a stage to run again, the
    // next stage of a test the operator ended) is as unfinished as a running
    // one: its tab closed, it is ended, not counted unfinished at every start.
    // (A test that has just ended may keep its record a moment longer.)
    const auto *container = qobject_cast<ExperimentContainer *>(m_ui->tabMain->widget(idx));
    const bool waiting = instrument && !running && container && container->isInRestoreMode()
                         && m_lab.experiments().waitingInstruments().contains(instrument->name());
    if (running || waiting) {
        const auto answer = Dialogs::question(this, tr("Закрыть вкладку"),
                                              tr("Вы действительно хотите закрыть вкладку?\nНезавершенное испытание "
                                                 "на данной установке будет прервано."),
                                              QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // What the operator ended stays ended, in this run and the next:
        // once its panel is gone (the last to write its record), the test's
        // restore files go as a finished test's do.
        const QString name = instrument->name();
        m_endedByOperator.insert(name);
        connect(m_ui->tabMain->widget(idx), &QObject::destroyed, this, [this, name, waiting] {
            discardRecord(name);
            // The record goes with its files: the tile's click opens a new test.
            if (waiting)
                m_lab.experiments().remove_experiment(name);
            showCounts();
        });
        if (running) {
            m_lab.instruments().removeInstrument(name);
            scanForInstruments();
            rescanExperiments();
        }
    }
    removeInstrumentTab(idx);
}

void MainWindow::removeInstrumentTab(int index)
{
    QWidget *page = m_ui->tabMain->widget(index);
    if (index < 1 || !page)
        return;
    Instrument *instrument = m_instruments.take(page);
    m_containers.remove(instrument);
    m_ui->tabMain->removeTab(index);
    page->deleteLater();
    showTipsInSight();
}

void MainWindow::onInstrumentNeedsAttention(QString instrumentName)
{
    Q_UNUSED(instrumentName)
    for (int i = 0; i < 5; ++i)
        qWarning() << "void MainWindow::onInstrumentNeedsAttention(const QString&)"
                   << " FUNCTION CALLED!!!";
}

void MainWindow::onIdleTimeout()
{
    for (Instrument *instrument : m_lab.instruments().instruments()) {
        if (instrument->state() == Instrument::Running || m_endedByOperator.contains(instrument->name()))
            continue;
        if (m_lab.experiments().unfinishedRecord(instrument->name()).unfinished)
            onInstrumentSelected(instrument);
    }
}

QList<Instrument *> MainWindow::stopRunningInstruments()
{
    // The pages first: removing a tab shifts the indexes of those behind it.
    QList<QWidget *> pages;
    for (int i = 1; i < m_ui->tabMain->count(); ++i)
        pages << m_ui->tabMain->widget(i);

    QList<Instrument *> stopped;
    for (QWidget *page : pages) {
        Instrument *instrument = m_instruments.value(page);
        if (!instrument || instrument->state() != Instrument::Running)
            continue;
        instrument->stopAll();
        stopped << instrument;
        removeInstrumentTab(m_ui->tabMain->indexOf(page));
    }
    return stopped;
}

void MainWindow::confirmExit()
{
    if (askExit())
        exitProgram();
}

bool MainWindow::askExit()
{
    // A Return pressed by habit must not end a running test.
    bool testRuns = false;
    for (Instrument *instrument : m_lab.instruments().instruments())
        testRuns = testRuns || instrument->state() == Instrument::Running;
    const auto answer = Dialogs::question(
        this, tr("Выйти из программы"),
        tr("Вы действительно хотите выйти из программы?\nВсе незавершенные испытания будут прерваны."),
        QMessageBox::Yes | QMessageBox::No, testRuns ? QMessageBox::No : QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

void MainWindow::exitProgram()
{
    if (m_exiting)
        return;
    m_exiting = true;
    m_idleTimer->stop();
    const QList<Instrument *> stopped = stopRunningInstruments();
    // Polls would keep the command queues busy; only the stop commands are
    // waited for.
    for (Instrument *instrument : stopped)
        instrument->unsubscribeAll();

    auto *timer = new QTimer(this);
    const QDeadlineTimer deadline(ExitStopTimeoutMs);
    const QList<QPointer<Instrument>> waiting(stopped.begin(), stopped.end());
    const char *const signature = Q_FUNC_INFO;
    connect(timer, &QTimer::timeout, this, [timer, deadline, waiting, signature] {
        bool busy = false;
        for (const QPointer<Instrument> &instrument : waiting) {
            if (instrument && (instrument->client()->state() != InstrumentClient::Idle ||
                               instrument->client()->queueSize() > 0))
                busy = true;
        }
        if (busy && !deadline.hasExpired())
            return;
        if (busy)
            qWarning() << signature << "stop commands still queued; exiting";
        timer->stop();
        QCoreApplication::exit(0);
    });
    timer->start(ExitPollMs);
}

void MainWindow::rescanExperiments()
{
    m_idleTimer->stop();
    m_lab.experiments().scan();
    showCounts();
}

void MainWindow::on_actServiceMode_triggered()
{
    m_idleTimer->stop();
    ServiceDialog dialog(this);
    Dialogs::exec(&dialog);
}

void MainWindow::on_actSettings_triggered()
{
    m_idleTimer->stop();
    SettingsDialog dialog(this);
    connect(&dialog, &SettingsDialog::serviceModeChanged, this, &MainWindow::updateWindowTitle);
    Dialogs::exec(&dialog);
}

void MainWindow::on_actDatabase_triggered()
{
}

void MainWindow::on_actExit_triggered()
{
    m_idleTimer->stop();
    confirmExit();
}

void MainWindow::on_actionAboutQt_triggered()
{
    m_idleTimer->stop();
    QMessageBox::aboutQt(this, tr("О библиотеке Qt"));
}

void MainWindow::on_actionStylesEdit_triggered()
{
    m_idleTimer->stop();
    auto *dialog = new StyleEditDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::on_actAbout_triggered()
{
    m_idleTimer->stop();
    auto *dialog = new AboutDialog(this);
    dialog->show();
}

void MainWindow::on_actionFeedback_triggered()
{
    m_idleTimer->stop();
    const QString address = QString::fromLatin1(FeedbackUrl);
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void MainWindow::on_actionCalculator_triggered()
{
    m_idleTimer->stop();
    auto *dialog = new CalculatorDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::on_actionManualRestore_triggered()
{
    m_idleTimer->stop();
    if (m_manualRestoreOpen)
        return;
    auto *dialog = new ManualRestoreDialog(this);
    dialog->setModal(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    connect(dialog, &ManualRestoreDialog::closeEvent, this, [this](QCloseEvent *) { setManualRestoreOpen(false); });
    connect(&m_lab, &Laboratory::settleFinished, dialog, &ManualRestoreDialog::enableRestoreButtons);
    m_manualRestoreOpen = true;
}

void MainWindow::on_actionRescanExperiments_triggered()
{
    rescanExperiments();
}

void MainWindow::on_actionDeleteRestoreFiles_triggered()
{
    // The files of the tests that the open tabs hold are theirs to remove.
    QStringList kept;
    for (Instrument *instrument : qAsConst(m_instruments)) {
        if (instrument)
            kept << instrument->name();
    }
    const int removed = m_lab.experiments().clearExperimentFiles(kept);
    m_lab.experiments().scan();
    showCounts();
    Dialogs::information(this, tr("Удалить файлы восстановления"),
                         kept.isEmpty() ? tr("Удалено файлов восстановления: %1").arg(removed)
                                        : tr("Удалено файлов восстановления: %1. Файлы открытых испытаний сохранены.")
                                              .arg(removed));
}

void MainWindow::on_actDebugMinibus_triggered()
{
    // A window of its own, owned by the main window: it goes with it instead
    // of outliving the application with its models' timers.
    auto *view = new MinibusStatView(m_lab.clients().clients(), m_lab.instruments().instruments(), this);
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
}
