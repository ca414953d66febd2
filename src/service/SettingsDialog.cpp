/*
 * Fills the settings pages from SettingsManager, lets the user edit them and writes them back,
 * first to the settings object and then to its file. Nearly all edits stay in the widgets until
 * saveSettings() copies them; service mode is the exception and is saved the moment it is
 * switched. Instrument records travel by name between the page and InstrumentConfig, and a table
 * of model defaults can overwrite the page. Address texts per port give the polling period of the
 * instruments on that port. When the dialog is destroyed, the live instrument functions are moved
 * to the registers the stored records name.
 */
#include "SettingsDialog.h"
#include "ui_SettingsDialog.h"

#include "AccessPrompt.h"
#include "ClientManager.h"
#include "Controller.h"
#include "Dialogs.h"
#include "DriveTables.h"
#include "Instrument.h"
#include "InstrumentFunction.h"
#include "InstrumentManager.h"
#include "InstrumentModel.h"
#include "LoadFrame.h"
#include "MinibusClient.h"
#include "RestoreFolder.h"
#include "ScreenRoom.h"
#include "Sensor.h"
#include "SerialPorts.h"
#include "SettingsManager.h"
#include "Stepper.h"
#include "WheelGuard.h"

#include <QDebug>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>
#include <iterator>

namespace {

// What the reset writes for one instrument model; a unit with `present`
// false is left as the page shows it.
struct FrameDefaults
{
    bool present;
    // Has to be a text the reducer boxes list: selectText() ignores an unknown ratio, and the box
    // would then keep the reducer it had.
    const char *reducer;
    int friction;      // N
    double scaling;
    double maxForce;   // N
    double travel;     // mm
    // Where it is true the reset ticks the inversion box; no row of the table can untick it for a
    // frame.
    bool setInversion; // false: the inversion box is left alone
};

struct VolumeterDefaults
{
    bool present;
    // Kept in kilopascals for readability, while the page and the stored record count in pascals:
    // applyModelDefaults() turns 1700 into 1700000.
    double maxPressureKpa;
    double travel; // mm
};

// One row of the model table. It serves two purposes: the `present` flags decide which unit groups
// the page shows, and the values are what a reset puts into the widgets.
struct ModelDefaults
{
    ChamberType chamberType;
    double pistonDiameter; // mm
    FrameDefaults loadFrame;
    // Goes into the load frame's speed box, which is stored as the unit's adjustSpeed.
    double gapSpeed;       // mm/min
    FrameDefaults shearDevice;
    VolumeterDefaults volumeter1;
    VolumeterDefaults volumeter2;
};

// Stands for a unit the model lacks. Its zeros are placeholders: for a shear device or a volumeter
// the reset tests `present` first and skips the unit, so they do not reach the widgets.
constexpr FrameDefaults NoFrame{false, "", 0, 0, 0, 0, false};
constexpr VolumeterDefaults NoVolumeter{false, 0, 0};
constexpr VolumeterDefaults Volumeter150{true, 1700, 150};

// By instrument model code; the frame and volumeter groups a model presets
// are the groups the page shows for it. Model 12 has none of its own and
// takes model 8's.
const ModelDefaults &modelDefaults(int model)
{
    constexpr ChamberType A = ChamberType::TypeA;
    constexpr ChamberType Odometer = ChamberType::Odometer;
    // Static, so the reference handed out stays valid after the call; applyModelDefaults() keeps
    // such references in a local array. The position of a row is its model code, so a row may be
    // added only at the end or together with a change of the codes.
    static const ModelDefaults table[] = {
        /* 0 */ {Odometer, 16, {true, "1:40", 10, 100, 8500, 80, true}, 0.2, NoFrame, NoVolumeter, NoVolumeter},
        /* 1 */ {A, 16, {true, "1:40", 10, 100, 8500, 80, true}, 0.2, NoFrame, Volumeter150, NoVolumeter},
        /* 2 */ {A, 16, {true, "1:40", 10, 100, 8500, 80, true}, 0.2, NoFrame, Volumeter150, Volumeter150},
        /* 3 */ {Odometer, 16, {true, "1:40", 10, 300, 8500, 80, true}, 0.2, {true, "1:40", 10, 10, 8500, 85, true},
                 NoVolumeter, NoVolumeter},
        /* 4 */ {Odometer, 16, {true, "1:40", 10, 300, 8500, 80, true}, 0.2, {true, "1:40", 10, 110, 8500, 85, true},
                 NoVolumeter, NoVolumeter},
        /* 5 */ {Odometer, 16, {true, "1:40", 10, 100, 8500, 80, true}, 0.2, {true, "1:40", 10, 100, 8500, 85, true},
                 NoVolumeter, NoVolumeter},
        /* 6 */ {A, 16, {true, "1:40", 10, 100, 8500, 80, true}, 0.2, {true, "1:40", 10, 10, 8500, 85, true},
                 Volumeter150, Volumeter150},
        // Model 7 leaves both inversion boxes as they are: its drives' sense is not settled.
        /* 7 */ {Odometer, 16, {true, "1:80", 15, 300, 49000, 50, false}, 0.2, {true, "1:10", 10, 10, 8500, 85, false},
                 NoVolumeter, NoVolumeter},
        /* 8 */ {Odometer, 25, {true, "1:80", 15, 100, 49000, 50, true}, 0.2, NoFrame, NoVolumeter, NoVolumeter},
        /* 9 */ {A, 25, {true, "1:80", 15, 100, 49000, 50, true}, 0.2, NoFrame, Volumeter150, NoVolumeter},
        /* 10 */ {A, 25, {true, "1:80", 15, 100, 49000, 50, true}, 0.2, NoFrame, Volumeter150, Volumeter150},
        /* 11 */ {A, 30, {true, "1:100", 35, 100, 95000, 50, true}, 0.2, NoFrame, {true, 1700, 210}, Volumeter150},
        /* 12 */ {Odometer, 25, {true, "1:80", 15, 100, 49000, 50, true}, 0.2, NoFrame, NoVolumeter, NoVolumeter},
        /* 13 */ {A, 30, {true, "1:250", 500, 30, 240000, 50, true}, 3.0, NoFrame, {true, 15000, 250},
                  {true, 15000, 250}},
    };
    // Catches, in builds with asserts, a model added to the list of models without a row here.
    // Without asserts the bound below keeps the index inside the table: with its 14 rows, code 20
    // reads row 13 and code -1 reads row 0.
    Q_ASSERT(int(std::size(table)) == instrumentModelCount());
    return table[qBound(0, model, int(std::size(table)) - 1)];
}

// The code the page works with: the selected model, or model 0 for no
// selection or a code that is no model.
int pageModel(int index)
{
    // An empty combo box reports index -1, which has no model info and so becomes the fallback.
    // Callers can pass the result straight to modelDefaults().
    return instrumentModelInfo(index) ? index : int(InstrumentModel::Frame1t);
}

// Numbers of one or two figures, each followed by "," or "-"; the last one
// may still lack its separator while it is typed.
const QRegularExpression &addressPattern()
{
    // Accepts an unfinished text as well, because the validator runs on each keystroke. "1,5-12"
    // passes as "1,", "5-" and "12"; "1,5-" and an empty text pass too. "123" fails for its third
    // digit, and ",5" because a separator needs a number before it. Static, so the expression is
    // built once.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}[,-])*([0-9]{1,2})?$"));
    return pattern;
}

} // namespace

// Uses the ports the system reports now; the other constructor takes the list from its caller, so
// the port rows can be built from any set of names.
SettingsDialog::SettingsDialog(QWidget *parent)
    : SettingsDialog(parent, SerialPorts::availablePortNames())
{
}

SettingsDialog::SettingsDialog(QWidget *parent, const QStringList &availablePorts)
    : QDialog(parent)
    , ui(new Ui::SettingsDialog)
{
    build(availablePorts);
}

// The order matters. setupUi() binds the on_<widget>_<signal> slots by name, so filling a box can
// already run its handler. The reducer lists and the channel selection must be in place before the
// instruments are added, because the first instrument added becomes current and loads its record
// into those boxes.
void SettingsDialog::build(const QStringList &availablePorts)
{
    ui->setupUi(this);
    for (int model = 0; model < instrumentModelCount(); ++model)
        ui->cmbInstrumentType->addItem(instrumentModelCaption(model));
    {
        // Filled as the form was: the type's own handler has not run yet.
        const QSignalBlocker blocker(ui->cmbChamberType);
        // The first item added to an empty box makes it current and would emit
        // currentIndexChanged; the blocker keeps on_cmbChamberType_currentIndexChanged() from
        // switching the piston fields at this point.
        for (int type = 0; type < chamberTypeCount(); ++type)
            ui->cmbChamberType->addItem(chamberTypeCaption(type));
    }
    // QMap hands out its keys in text order, not by size of the ratio: "1:100" comes before
    // "1:40". Nothing may therefore rely on the position of a ratio; selection goes by text.
    const QStringList ratios = makeReducerTable().keys();
    for (QComboBox *box : {ui->cmbLoadFrameReducer, ui->cmbShearDeviceReducer, ui->cmbVolumeter1Reducer,
                           ui->cmbVolumeter2Reducer})
        box->addItems(ratios);
    resetChannelSelection();
    WheelGuard::install(parentWidget() ? parentWidget() : this);
    buildPortRows(availablePorts);

    InstrumentManager &instruments = InstrumentManager::instance();
    // Without instruments there is no record to edit, so the whole tab is disabled and the
    // instrument box stays empty; the loading and saving code copes with that empty box.
    if (instruments.instrumentCount() < 1) {
        ui->tabInstrument->setEnabled(false);
    } else {
        for (Instrument *instrument : instruments.instruments())
            ui->cmbInstrument->addItem(instrument->name());
    }
    showGlobalSettings();

    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &SettingsDialog::onButtonBoxClicked);
    // Ties together the widgets of one unit's reducer, so that the four units get identical
    // connections from a single loop.
    const struct
    {
        QCheckBox *check;
        QDoubleSpinBox *stepDistance;
        QComboBox *reducer;
        void (SettingsDialog::*slot)(const QString &);
    } units[] = {
        {ui->chkLoadFrameStepDistance, ui->spinLoadFrameStepDistance, ui->cmbLoadFrameReducer,
         &SettingsDialog::on_cmbLoadFrameReducerCurrentTextChanged},
        {ui->chkShearDeviceStepDistance, ui->spinShearDeviceStepDistance, ui->cmbShearDeviceReducer,
         &SettingsDialog::on_cmbShearDeviceReducerCurrentTextChanged},
        {ui->chkVolumeter1StepDistance, ui->spinVolumeter1StepDistance, ui->cmbVolumeter1Reducer,
         &SettingsDialog::on_cmbVolumeter1ReducerCurrentTextChanged},
        {ui->chkVolumeter2StepDistance, ui->spinVolumeter2StepDistance, ui->cmbVolumeter2Reducer,
         &SettingsDialog::on_cmbVolumeter2ReducerCurrentTextChanged},
    };
    for (const auto &unit : units) {
        QDoubleSpinBox *spin = unit.stepDistance;
        // The step distance follows from the reducer and is locked until its box is ticked. The
        // tick has two receivers: this lambda unlocks the field, and
        // onChkUnitStepDistanceStateChanged() shows the warning. The lambda copies the pointer,
        // since the local variable is gone when it runs.
        connect(unit.check, &QCheckBox::stateChanged, spin, [spin](int state) { spin->setEnabled(state != 0); });
        connect(unit.check, &QCheckBox::stateChanged, this, &SettingsDialog::onChkUnitStepDistanceStateChanged);
        connect(unit.reducer, &QComboBox::currentTextChanged, this, unit.slot);
        spin->setEnabled(false);
    }
    updateModelVisibility();

    SettingsManager &settings = SettingsManager::instance();
    // These four values are not part of showGlobalSettings(), but saveSettings() writes them with
    // the rest; a new setting needs both a line that loads it and a line that saves it.
    ui->chkDumpingEnable->setChecked(settings.enableDumpingProtocol());
    ui->chkHelpDebugFilter->setChecked(settings.enableDebugFilter());
    ui->spinRangePressure->setValue(settings.rangePressureVolumeter());
    ui->spinRangeForce->setValue(settings.rangeForceLoadFrame());
    setWindowTitle(tr("Настройки системы"));
    ui->tabSettings->setCurrentIndex(0);
    // The form's width shows every tab's title and the rows of the
    // instrument's page whole; the pages scroll up and down.
    ScreenRoom::fit(this, ui->scrollSettings, QSize(width(), 0));
}

SettingsDialog::~SettingsDialog()
{
    // Done here rather than on saving, so the live functions follow the stored records however the
    // dialog was closed. It reads SettingsManager and not the widgets, so edits that were dropped
    // have no effect. The signal follows while the widgets still exist.
    checkChannels();
    emit dialogClosed();
    delete ui;
}

void SettingsDialog::showGlobalSettings()
{
    SettingsManager &settings = SettingsManager::instance();
    ui->spinPollPeriod->setValue(settings.pollPeriod());
    ui->spinTimeout->setValue(settings.timeout());
    ui->spinTimeoutCount->setValue(settings.timeoutCount());
    ui->chkEnableAvoidIdenticalRequest->setChecked(settings.avoidIdenticalRequest());
    ui->chkEnableAutoStart->setChecked(settings.enableAutoStart());
    ui->chkEnableIdleRestore->setChecked(settings.enableIdleRestore());
    ui->spinIdleRestoreTime->setValue(settings.idleRestoreTime());
    ui->chkDigitSeparate->setChecked(settings.digitSeparate());
    ui->editDataSavePath->setText(settings.testDataPath());
    ui->editDatabasePath->setText(settings.dataBasePath());
    ui->editArchivePath->setText(settings.archivePath());
    ui->editReportPath->setText(settings.reportPath());
    ui->editTemplatePath->setText(settings.templatePath());
    // A folder that waits for the running tests to end is the one shown.
    ui->editRestorePath->setText(RestoreFolder::instance().wanted());
    // When the mode is on, this tick runs on_chkServiceMode_stateChanged(), which sees that the
    // stored mode is already on and returns without asking for a password.
    ui->chkServiceMode->setChecked(settings.serviceMode());
    ui->chkEnableTips->setChecked(settings.enableTips());
    ui->spinMaxCriterionCount->setValue(settings.maxCritetionCount());
    ui->chkSpecimenChange->setChecked(settings.specimenChange());
    ui->chkEnableSensorReadAll->setChecked(settings.enableReadAllSensors());
    ui->spinDiffStepDeformKinematic->setValue(settings.diffStepDeformKinematic());
}

// ------------------------------------------------------------------ saving

void SettingsDialog::onButtonBoxClicked(QAbstractButton *button)
{
    switch (ui->buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        // A file that could not be written keeps the dialog open with the edits.
        if (saveSettings())
            accept();
        break;
    case QDialogButtonBox::ApplyRole:
        // The result is not needed here, as the dialog stays open in either case; a failure has
        // already been reported to the user by saveSettings().
        saveSettings();
        break;
    default:
        // Leaves without copying the widgets, so the edits are lost, apart from a service mode
        // switch, which was saved when it was made.
        close();
        break;
    }
}

// Copies the widgets into SettingsManager, saves, and lets the user take the change back. Returns
// false only when the file could not be written; a user who answers No to the question still gets
// true, and Ok then closes the dialog.
bool SettingsDialog::saveSettings()
{
    SettingsManager &settings = SettingsManager::instance();
    // Ports that are not listed now (unplugged, or never offered) keep their texts.
    QVariantMap addresses = settings.addresses();
    // Starts from the stored map and overwrites only the ports that have a row. Building the map
    // from the rows alone would drop the addresses of an adapter that happens to be unplugged.
    for (auto it = m_portAddresses.cbegin(); it != m_portAddresses.cend(); ++it)
        addresses.insert(it.key(), it.value());
    settings.setAddresses(addresses);

    settings.setTimeout(ui->spinTimeout->value());
    settings.setTimeoutCount(ui->spinTimeoutCount->value());
    settings.setAvoidIdenticalRequest(ui->chkEnableAvoidIdenticalRequest->isChecked());
    settings.setEnableAutoStart(ui->chkEnableAutoStart->isChecked());
    settings.setEnableIdleRestore(ui->chkEnableIdleRestore->isChecked());
    settings.setIdleRestoreTime(ui->spinIdleRestoreTime->value());

    settings.setDigitSeparate(ui->chkDigitSeparate->isChecked());
    settings.setTestDataPath(ui->editDataSavePath->text());
    settings.setDataBasePath(ui->editDatabasePath->text());
    settings.setArchivePath(ui->editArchivePath->text());
    settings.setReportPath(ui->editReportPath->text());
    settings.setTemplatePath(ui->editTemplatePath->text());
    // Not a plain setter: while a test runs, the change may have to wait, and the user is told so.
    changeRestoreFolder(ui->editRestorePath->text());

    // The count is tested too, since an empty box would otherwise write a record under an empty
    // name.
    if (ui->cmbInstrument->isEnabled() && ui->cmbInstrument->count() > 0) {
        // The stored record is updated: what the page does not show (the
        // volumeters' filters, the regulator gains...) stays as it was.
        const QString name = ui->cmbInstrument->currentText();
        InstrumentConfig *config = settings.instrumentConfig(name);
        writePageTo(config);
        settings.setInstrumentConfig(name, config);
    }
    // Runs over all listed instruments, not just the one on the page, because an edited address
    // text changes the period of each instrument on that port. It comes after the page was
    // written, so the selected instrument's record already holds the page's values when its period
    // is added.
    for (int i = 0; i < ui->cmbInstrument->count(); ++i) {
        const QString name = ui->cmbInstrument->itemText(i);
        InstrumentConfig *config = settings.instrumentConfig(name);
        const int period = portPollPeriod(name);
        qDebug() << Q_FUNC_INFO << m_portPollPeriods << name << portOfInstrument(name) << period;
        // A port without addresses (or without a row) gives no period: a
        // period of 0 would poll without pause, so the instrument keeps its own.
        if (period > 0)
            config->pollPeriodPort = period;
        settings.setInstrumentConfig(name, config);
    }

    settings.setSpecimenChange(ui->chkSpecimenChange->isChecked());
    settings.setEnableReadAllSensors(ui->chkEnableSensorReadAll->isChecked());
    settings.setMaxCritetionCount(ui->spinMaxCriterionCount->value());
    settings.setDiffStepDeformKinematic(ui->spinDiffStepDeformKinematic->value());
    settings.setEnableTips(ui->chkEnableTips->isChecked());

    // Switches the live clients at once, before the outcome of the save is known. revertToFile()
    // switches them back if the save fails or the user declines the change.
    applyDumping(ui->chkDumpingEnable->isChecked());
    settings.setEnableDumpingProtocol(ui->chkDumpingEnable->isChecked());

    settings.setEnableDebugFilter(ui->chkHelpDebugFilter->isChecked());
    settings.setRangePressureVolumeter(ui->spinRangePressure->value());
    settings.setRangeForceLoadFrame(ui->spinRangeForce->value());

    const auto changed = static_cast<int>(SettingsManager::SaveResult::Changed);
    // The setter reports a save result of its own, as an int. On Changed the question and the
    // reload happen here, and save() below is not reached. Because of this early return, a setting
    // copied after this point would be skipped whenever the poll period changes; new setters
    // belong above it.
    if (settings.setPollPeriod(ui->spinPollPeriod->value()) == changed) {
        askSaveConfirmation();
        settings.load();
        return true;
    }
    const SettingsManager::SaveResult saved = settings.save();
    if (saved == SettingsManager::SaveResult::Failed) {
        reportSaveFailure();
        return false;
    }
    if (saved == SettingsManager::SaveResult::Changed)
        askSaveConfirmation();
    settings.load();
    // Loads the page again from the stored record, so that after a No it shows the values that
    // were kept, not the declined edits. With no instrument the text is empty and the call does
    // nothing.
    on_cmbInstrument_currentIndexChanged(ui->cmbInstrument->currentText());
    return true;
}

// Asks for the new restore folder and shows a notice only if it cannot take effect yet and that
// has not been said before. With a test running, the first Apply of a new path shows the notice; a
// second Apply of the same path finds it already waiting and stays quiet.
void SettingsDialog::changeRestoreFolder(const QString &path)
{
    RestoreFolder &folder = RestoreFolder::instance();
    // Read before the request, so that the comparison is with the folder that was waiting earlier
    // and not with the one asked for now.
    const QString waiting = folder.pending();
    if (folder.request(path) || path == waiting)
        return;
    // Told once per change: the running tests' records stay where a restart
    // finds them.
    Dialogs::information(
        this, QStringLiteral("Папка файлов восстановления"),
        QStringLiteral("Идёт испытание (%1): файлы восстановления идущих испытаний остаются в прежней папке "
                       "\"%2\". Новая папка \"%3\" начнёт действовать, когда все испытания завершатся.")
            .arg(RestoreFolder::runningInstruments().join(QStringLiteral(", ")),
                 SettingsManager::instance().restorePath(), path));
}

void SettingsDialog::reportSaveFailure()
{
    SettingsManager &settings = SettingsManager::instance();
    const QString path = QDir::toNativeSeparators(settings.settingsFilePath());
    qWarning() << Q_FUNC_INFO << "settings not saved:" << path;
    // The program goes on with what the file holds; the widgets keep the
    // edits, so that a second try after the cause is mended saves them.
    revertToFile();
    Dialogs::critical(this, QStringLiteral("Сохранение настроек"),
                      QStringLiteral("Не удалось записать файл настроек \"%1\". Изменения не сохранены: проверьте, "
                                     "что файл и его папка доступны для записи, и нажмите \"Ok\" ещё раз.")
                          .arg(path));
}

// Undoes the effects of a save that did not stand. Reloading alone is not enough, because the bus
// clients and the polling timers hold their own state. The load has to come first: both steps
// after it read the reloaded settings.
void SettingsDialog::revertToFile()
{
    SettingsManager &settings = SettingsManager::instance();
    settings.load();
    // The dump switch and the poll intervals were applied before the file
    // was written: put them back as the file says.
    applyDumping(settings.enableDumpingProtocol());
    InstrumentManager::instance().updatePollIntervals();
}

// Asked after the save has been made, so Yes needs no further action. No restores the backup and
// then reloads it, along with the dump switch and poll intervals. No is also the default button,
// so confirming without reading keeps the former settings.
void SettingsDialog::askSaveConfirmation()
{
    const Dialogs::Button answer = Dialogs::question(nullptr, QStringLiteral("Сохранение"),
                                                     QStringLiteral("Желаете перезаписать изменения?"),
                                                     Dialogs::Yes | Dialogs::No, Dialogs::No);
    if (answer == Dialogs::Yes) {
        qDebug() << Q_FUNC_INFO << "Сохранение настроек";
        return;
    }
    qDebug() << Q_FUNC_INFO << "Отмена изменений";
    SettingsManager::instance().restoreBackup();
    revertToFile();
}

void SettingsDialog::applyDumping(bool on)
{
    ClientManager &clients = ClientManager::instance();
    for (int i = 0; i < clients.clientCount(); ++i) {
        MinibusClient *client = clients.clientAt(i);
        // Only clients whose state differs are touched, so a dump that is already running is not
        // switched on a second time when unrelated settings are saved.
        if (client && client->isDumpingEnabled() != on)
            client->setDumpingEnabled(on);
    }
}

// The counterpart of on_cmbInstrument_currentIndexChanged(): a field added to one needs its line
// in the other, with the same unit of measure. Units are written even when their group is hidden
// for the chosen model. Fields the page does not set are left untouched in the record passed in.
void SettingsDialog::writePageTo(InstrumentConfig *config) const
{
    using namespace Measurements;
    config->instrumentType = ui->cmbInstrumentType->currentIndex();
    config->chamber.triaxialChamberType = ui->cmbChamberType->currentIndex();
    config->chamber.triaxialPistonDiameter = Length::fromMillimeters(ui->spinChamberPistonDiameter->value());
    config->chamber.pistonWeight = Force::fromNewtons(ui->spinPistonWeight->value());

    // Builds a new ReducerConfig and replaces the old one whole. If the struct gains a field, it
    // has to be filled here as well, or it falls back to its default at each save. The step is
    // given in micrometres.
    const auto reducer = [](QComboBox *box, QDoubleSpinBox *step, QSpinBox *speed) {
        ReducerConfig r;
        r.ratio = box->currentText();
        r.stepDistance = Length::fromMicrometers(step->value());
        r.maxSpeed = speed->value();
        return r;
    };
    const auto filter = [](QCheckBox *on, QDoubleSpinBox *range, QDoubleSpinBox *reaction) {
        FilterConfig f;
        f.enabled = on->isChecked();
        f.range = float(range->value());
        f.speedReaction = float(reaction->value());
        return f;
    };

    UnitConfig *lf = config->unitConfig(QStringLiteral("loadFrame"));
    lf->friction = Force::fromNewtons(ui->spinLoadFrameFriction->value());
    lf->scaling = ui->spinLoadFrameScaling->value();
    lf->adjustSpeed = Speed::fromMillimetersPerMinute(ui->spinLoadFrameSpeed->value());
    lf->adjustCoefficient = ui->spinLoadFrameCorrection->value();
    lf->multDeviatorNNprochn = ui->spinLoadFrameDeviatorMultNNproch->value();
    lf->multDeviatorCNprochn = ui->spinLoadFrameDeviatorMultCNproch->value();
    lf->multDeviatorCDprochn = ui->spinLoadFrameDeviatorMultCDproch->value();
    lf->multDeviatorCDdeform = ui->spinLoadFrameDeviatorMultCDdeform->value();
    lf->reducer = reducer(ui->cmbLoadFrameReducer, ui->spinLoadFrameStepDistance, ui->spinLoadFrameMaxSpeed);
    lf->maxForce = Force::fromNewtons(ui->spinLoadFrameMaxForce->value());
    // The record holds a number, the page a tick: loading treats any value but 0 as inverted, and
    // saving writes back 1 or 0.
    lf->direction = ui->chkLoadFrameInversion->isChecked() ? 1 : 0;
    lf->distance = Length::fromMillimeters(ui->spinLoadFrameDistance->value());
    lf->channels = UnitChannels(ui->cmbLoadFrameSensLoad->currentText(), ui->cmbLoadFrameSensDeform->currentText(),
                                ui->cmbLoadFrameActLoad->currentText(), ui->cmbLoadFrameCtrlLoad->currentText());
    lf->filter = filter(ui->chkLoadFrameFilterEnable, ui->spinLoadFrameFilterRange,
                        ui->spinLoadFrameFilterSpeedReaction);

    UnitConfig *sd = config->unitConfig(QStringLiteral("shearDevice"));
    sd->friction = Force::fromNewtons(ui->spinShearDeviceFriction->value());
    sd->scaling = ui->spinShearDeviceScaling->value();
    sd->reducer = reducer(ui->cmbShearDeviceReducer, ui->spinShearDeviceStepDistance, ui->spinShearDeviceMaxSpeed);
    sd->maxForce = Force::fromNewtons(ui->spinShearDeviceMaxForce->value());
    sd->direction = ui->chkShearDeviceInversion->isChecked() ? 1 : 0;
    sd->distance = Length::fromMillimeters(ui->spinShearDeviceDistance->value());
    sd->channels = UnitChannels(ui->cmbShearDeviceSensShear->currentText(), ui->cmbShearDeviceSensDeform->currentText(),
                                ui->cmbShearDeviceActLoad->currentText(), ui->cmbShearDeviceCtrlLoad->currentText());
    sd->filter = filter(ui->chkShearDeviceFilterEnable, ui->spinShearDeviceFilterRange,
                        ui->spinShearDeviceFilterSpeedReaction);

    for (const VolumeterWidgets &v : volumeterWidgets()) {
        UnitConfig *unit = config->unitConfig(QLatin1String(v.unitName));
        unit->volumeterMultiplicationCoefficient = v.multiplication->value();
        unit->pidScallingExperiment = v.pidScaling->value();
        unit->reducer = reducer(v.reducer, v.stepDistance, v.maxSpeed);
        // The box counts in pascals, unlike the kilopascals of the model table.
        unit->maxPressure = Pressure::fromPascals(v.maxPressure->value());
        unit->direction = v.inversion->isChecked() ? 1 : 0;
        unit->distance = Length::fromMillimeters(v.distance->value());
    }
}

// ------------------------------------------------------------ instrument page

void SettingsDialog::on_cmbInstrument_currentIndexChanged(const QString &text)
{
    // The box gives an empty text when it has no items; there is no record to look up then.
    if (text.isEmpty())
        return;
    const InstrumentConfig *config = SettingsManager::instance().instrumentConfig(text);
    // Changing these two boxes also runs their handlers: the model decides which unit groups are
    // visible, and the chamber type which piston field can be edited.
    ui->cmbInstrumentType->setCurrentIndex(config->instrumentType);
    ui->cmbChamberType->setCurrentIndex(config->chamber.triaxialChamberType);
    ui->spinChamberPistonDiameter->setValue(config->chamber.triaxialPistonDiameter.toMillimeters());
    ui->spinPistonWeight->setValue(config->chamber.pistonWeight.toNewtons());
    ui->lblPollPeriodPort->setText(QStringLiteral("polling: %1%2").arg(config->pollPeriodPort).arg(QStringLiteral("ms")));

    const UnitConfig *lf = config->unitConfig(QStringLiteral("loadFrame"));
    ui->spinLoadFrameFriction->setValue(int(lf->friction.toNewtons())); // cut toward zero
    ui->spinLoadFrameScaling->setValue(lf->scaling);
    ui->spinLoadFrameSpeed->setValue(lf->adjustSpeed.toMillimetersPerMinute());
    ui->spinLoadFrameCorrection->setValue(lf->adjustCoefficient);
    ui->spinLoadFrameDeviatorMultCDdeform->setValue(lf->multDeviatorCDdeform);
    ui->spinLoadFrameDeviatorMultNNproch->setValue(lf->multDeviatorNNprochn);
    ui->spinLoadFrameDeviatorMultCNproch->setValue(lf->multDeviatorCNprochn);
    ui->spinLoadFrameDeviatorMultCDproch->setValue(lf->multDeviatorCDprochn);
    // Must come before the maximum speed and the step distance. A change of ratio runs
    // setReducer(), which fills both with the table's values; the stored ones, set afterwards,
    // then replace them. In the opposite order a step distance entered by hand would be lost on
    // loading. The shear device and the volumeters keep the same order.
    selectText(ui->cmbLoadFrameReducer, lf->reducer.ratio);
    ui->spinLoadFrameMaxSpeed->setValue(lf->reducer.maxSpeed);
    ui->chkLoadFrameInversion->setChecked(lf->direction != 0);
    ui->spinLoadFrameStepDistance->setValue(lf->reducer.stepDistance.toMicrometers());
    ui->spinLoadFrameMaxForce->setValue(lf->maxForce.toNewtons());
    ui->spinLoadFrameDistance->setValue(lf->distance.toMillimeters());
    selectText(ui->cmbLoadFrameSensLoad, lf->channels.sensor);
    selectText(ui->cmbLoadFrameSensDeform, lf->channels.deformSensor);
    selectText(ui->cmbLoadFrameActLoad, lf->channels.actuator);
    selectText(ui->cmbLoadFrameCtrlLoad, lf->channels.controller);
    ui->chkLoadFrameFilterEnable->setChecked(lf->filter.enabled);
    ui->spinLoadFrameFilterRange->setValue(double(lf->filter.range));
    ui->spinLoadFrameFilterSpeedReaction->setValue(double(lf->filter.speedReaction));

    const UnitConfig *sd = config->unitConfig(QStringLiteral("shearDevice"));
    ui->spinShearDeviceScaling->setValue(sd->scaling);
    // The box takes whole newtons only: a stored 12.7 N shows as 12, and the next save of the page
    // stores 12.
    ui->spinShearDeviceFriction->setValue(int(sd->friction.toNewtons()));
    selectText(ui->cmbShearDeviceReducer, sd->reducer.ratio);
    ui->spinShearDeviceMaxSpeed->setValue(sd->reducer.maxSpeed);
    ui->spinShearDeviceStepDistance->setValue(sd->reducer.stepDistance.toMicrometers());
    ui->spinShearDeviceMaxForce->setValue(sd->maxForce.toNewtons());
    ui->chkShearDeviceInversion->setChecked(sd->direction != 0);
    ui->spinShearDeviceDistance->setValue(sd->distance.toMillimeters());
    selectText(ui->cmbShearDeviceSensShear, sd->channels.sensor);
    selectText(ui->cmbShearDeviceSensDeform, sd->channels.deformSensor);
    selectText(ui->cmbShearDeviceActLoad, sd->channels.actuator);
    selectText(ui->cmbShearDeviceCtrlLoad, sd->channels.controller);
    ui->chkShearDeviceFilterEnable->setChecked(sd->filter.enabled);
    ui->spinShearDeviceFilterRange->setValue(double(sd->filter.range));
    ui->spinShearDeviceFilterSpeedReaction->setValue(double(sd->filter.speedReaction));

    for (const VolumeterWidgets &v : volumeterWidgets()) {
        const UnitConfig *unit = config->unitConfig(QLatin1String(v.unitName));
        v.multiplication->setValue(unit->volumeterMultiplicationCoefficient);
        // Ratio first, then speed and step distance, for the same reason as with the frames.
        selectText(v.reducer, unit->reducer.ratio);
        v.maxSpeed->setValue(unit->reducer.maxSpeed);
        v.stepDistance->setValue(unit->reducer.stepDistance.toMicrometers());
        v.inversion->setChecked(unit->direction != 0);
        v.maxPressure->setValue(unit->maxPressure.toPascals());
        v.distance->setValue(unit->distance.toMillimeters());
        v.pidScaling->setValue(unit->pidScallingExperiment);
    }
}

// A text the box does not list leaves the selection alone. Passing the -1 of findText() on to
// setCurrentIndex() would clear the box instead.
void SettingsDialog::selectText(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// The load frame takes the first entry of its channel boxes and the shear device the second, so
// the two frames do not start out on the same channel number.
void SettingsDialog::resetChannelSelection()
{
    for (QComboBox *box : {ui->cmbLoadFrameSensLoad, ui->cmbLoadFrameSensDeform, ui->cmbLoadFrameActLoad,
                           ui->cmbLoadFrameCtrlLoad})
        box->setCurrentIndex(0);
    for (QComboBox *box : {ui->cmbShearDeviceSensShear, ui->cmbShearDeviceSensDeform, ui->cmbShearDeviceActLoad,
                           ui->cmbShearDeviceCtrlLoad})
        box->setCurrentIndex(1);
}

void SettingsDialog::on_cmbInstrumentType_currentIndexChanged(int)
{
    updateModelVisibility();
}

// Shows the groups whose unit is present in the model's row. Only visibility changes; the values
// in a hidden group remain and are still saved. Model 2, for example, shows the load frame and
// both volumeters and hides the shear device.
void SettingsDialog::updateModelVisibility()
{
    for (QWidget *group : {ui->grpVolumeter1, ui->grpVolumeter2, ui->grpLoadFrame, ui->grpShearDevice})
        group->hide();
    const ModelDefaults &groups = modelDefaults(pageModel(ui->cmbInstrumentType->currentIndex()));
    ui->grpLoadFrame->setVisible(groups.loadFrame.present);
    ui->grpShearDevice->setVisible(groups.shearDevice.present);
    ui->grpVolumeter1->setVisible(groups.volumeter1.present);
    ui->grpVolumeter2->setVisible(groups.volumeter2.present);
}

// Puts the defaults of the chosen model into the widgets. The stored record is unchanged until the
// user saves, so closing the dialog without saving undoes the reset.
void SettingsDialog::on_btnClearSettings_clicked()
{
    ui->chkClearSettings->setChecked(false);
    qDebug() << Q_FUNC_INFO << ui->cmbInstrumentType->currentText();
    for (QComboBox *box : {ui->cmbLoadFrameReducer, ui->cmbShearDeviceReducer, ui->cmbVolumeter1Reducer,
                           ui->cmbVolumeter2Reducer})
        selectText(box, QString());
    resetChannelSelection();
    applyModelDefaults(pageModel(ui->cmbInstrumentType->currentIndex()));
}

// Step distances and maximum speeds are not set here directly: they arrive through the reducer
// boxes, whose change handlers fill them from the reducer table. That happens only when the
// selected ratio really changes, because a combo box emits nothing when the same index is set
// again.
void SettingsDialog::applyModelDefaults(int model)
{
    // One model borrows another's row here. updateModelVisibility() makes no such switch and reads
    // the model's own row, so that row has to stay in the table.
    const ModelDefaults &d =
        modelDefaults(model == int(InstrumentModel::Frame25t) ? int(InstrumentModel::Frame5t) : model);
    ui->cmbChamberType->setCurrentIndex(int(d.chamberType));
    ui->spinChamberPistonDiameter->setValue(d.pistonDiameter);
    ui->spinPistonWeight->setValue(20.0);

    selectText(ui->cmbLoadFrameReducer, QLatin1String(d.loadFrame.reducer));
    ui->spinLoadFrameFriction->setValue(d.loadFrame.friction);
    ui->spinLoadFrameScaling->setValue(d.loadFrame.scaling);
    ui->spinLoadFrameSpeed->setValue(d.gapSpeed);
    ui->spinLoadFrameCorrection->setValue(1.0);
    ui->spinLoadFrameMaxForce->setValue(d.loadFrame.maxForce);
    ui->spinLoadFrameDistance->setValue(d.loadFrame.travel);
    // Only ever ticks the box. For a model that does not set it, the operator's choice survives
    // the reset.
    if (d.loadFrame.setInversion)
        ui->chkLoadFrameInversion->setChecked(true);
    ui->chkLoadFrameFilterEnable->setChecked(false);
    ui->spinLoadFrameFilterRange->setValue(3.0);
    ui->spinLoadFrameFilterSpeedReaction->setValue(3.0);

    // The load frame above needs no such test, as each row of the table has one. For a model
    // without a shear device the hidden fields keep their values, apart from the channel boxes and
    // the reducer that the button's handler deals with itself.
    if (d.shearDevice.present) {
        selectText(ui->cmbShearDeviceReducer, QLatin1String(d.shearDevice.reducer));
        ui->spinShearDeviceFriction->setValue(d.shearDevice.friction);
        ui->spinShearDeviceScaling->setValue(d.shearDevice.scaling);
        ui->spinShearDeviceMaxForce->setValue(d.shearDevice.maxForce);
        ui->spinShearDeviceDistance->setValue(d.shearDevice.travel);
        if (d.shearDevice.setInversion)
            ui->chkShearDeviceInversion->setChecked(true);
        ui->chkShearDeviceFilterEnable->setChecked(false);
        ui->spinShearDeviceFilterRange->setValue(3.0);
        ui->spinShearDeviceFilterSpeedReaction->setValue(3.0);
    }

    const struct
    {
        // A reference into the static model table, so it remains valid for the whole loop.
        const VolumeterDefaults &defaults;
        QComboBox *reducer;
        QDoubleSpinBox *multiplication, *pidScaling, *maxPressure, *distance;
        QCheckBox *inversion;
    } volumeters[] = {
        {d.volumeter1, ui->cmbVolumeter1Reducer, ui->spinVolumeter1Multiplication, ui->spinVolumeter1PIDScaling,
         ui->spinVolumeter1MaxPressure, ui->spinVolumeter1Distance, ui->chkVolumeter1Inversion},
        {d.volumeter2, ui->cmbVolumeter2Reducer, ui->spinVolumeter2Multiplication, ui->spinVolumeter2PIDScaling,
         ui->spinVolumeter2MaxPressure, ui->spinVolumeter2Distance, ui->chkVolumeter2Inversion},
    };
    for (const auto &v : volumeters) {
        if (!v.defaults.present)
            continue;
        // Volumeters share one ratio in all models; only the pressure limit and the travel come
        // from the table.
        selectText(v.reducer, QStringLiteral("1:10"));
        v.multiplication->setValue(1.0);
        v.inversion->setChecked(false);
        v.pidScaling->setValue(100.0);
        // The conversion gives 1700000 for the usual 1700 kPa and 15000000 for model 13's 15000
        // kPa, so the range of the box has to reach that far.
        v.maxPressure->setValue(Measurements::Pressure::fromKilopascals(v.defaults.maxPressureKpa).toPascals());
        v.distance->setValue(v.defaults.travel);
    }
}

// Pairs each volumeter's name in the record with its widgets, so that loading and saving share one
// loop body and cannot drift apart. The initialisers go by position, and five of them are boxes of
// the same type: swapping two would still compile and would store, say, the pressure as the
// travel. The names are the keys passed to unitConfig().
std::array<SettingsDialog::VolumeterWidgets, 2> SettingsDialog::volumeterWidgets() const
{
    return {{
        {"cellVolumeter", ui->spinVolumeter1Multiplication, ui->spinVolumeter1PIDScaling,
         ui->spinVolumeter1StepDistance, ui->spinVolumeter1MaxPressure, ui->spinVolumeter1Distance,
         ui->cmbVolumeter1Reducer, ui->spinVolumeter1MaxSpeed, ui->chkVolumeter1Inversion},
        {"poreVolumeter", ui->spinVolumeter2Multiplication, ui->spinVolumeter2PIDScaling,
         ui->spinVolumeter2StepDistance, ui->spinVolumeter2MaxPressure, ui->spinVolumeter2Distance,
         ui->cmbVolumeter2Reducer, ui->spinVolumeter2MaxSpeed, ui->chkVolumeter2Inversion},
    }};
}

QMap<QString, ReducerConfig> SettingsDialog::makeReducerTable()
{
    return reducerTable();
}

// An unknown ratio is logged and answered with 1 micrometre, so the caller gets a usable non-zero
// length and not the empty entry that value() would return.
Measurements::Length SettingsDialog::getStepDistance(const QString &ratio)
{
    const QMap<QString, ReducerConfig> table = makeReducerTable();
    if (!table.contains(ratio)) {
        qDebug() << Q_FUNC_INFO << QStringLiteral("Error: нет такого редуктора %1").arg(ratio);
        return Measurements::Length::fromMicrometers(1.0);
    }
    return table.value(ratio).stepDistance;
}

// Same rule as getStepDistance(): an unknown ratio is logged and yields 1, not 0.
int SettingsDialog::getMaxSpeed(const QString &ratio)
{
    const QMap<QString, ReducerConfig> table = makeReducerTable();
    if (!table.contains(ratio)) {
        qDebug() << Q_FUNC_INFO << QStringLiteral("Error: нет такого редуктора %1").arg(ratio);
        return 1;
    }
    return table.value(ratio).maxSpeed;
}

// Replaces whatever the two boxes held, including a step distance entered by hand, since that
// value belonged to the former ratio. It also works while the step distance box is locked:
// disabling a widget stops the user, not setValue().
void SettingsDialog::setReducer(const QString &ratio, QDoubleSpinBox *stepDistance, QSpinBox *maxSpeed)
{
    stepDistance->setValue(getStepDistance(ratio).toMicrometers());
    maxSpeed->setValue(getMaxSpeed(ratio));
}

// The name has no underscore between the widget and the signal, so setupUi() does not bind this
// handler by name; build() connects it, and the three that follow, explicitly.
void SettingsDialog::on_cmbLoadFrameReducerCurrentTextChanged(const QString &text)
{
    setReducer(text, ui->spinLoadFrameStepDistance, ui->spinLoadFrameMaxSpeed);
}

void SettingsDialog::on_cmbShearDeviceReducerCurrentTextChanged(const QString &text)
{
    setReducer(text, ui->spinShearDeviceStepDistance, ui->spinShearDeviceMaxSpeed);
}

void SettingsDialog::on_cmbVolumeter1ReducerCurrentTextChanged(const QString &text)
{
    setReducer(text, ui->spinVolumeter1StepDistance, ui->spinVolumeter1MaxSpeed);
}

void SettingsDialog::on_cmbVolumeter2ReducerCurrentTextChanged(const QString &text)
{
    setReducer(text, ui->spinVolumeter2StepDistance, ui->spinVolumeter2MaxSpeed);
}

// The piston diameter can be edited for type A only and the piston weight for the odometer only;
// with another type both are locked. A locked field still keeps its value and is saved.
void SettingsDialog::on_cmbChamberType_currentIndexChanged(int index)
{
    ui->spinChamberPistonDiameter->setEnabled(index == int(ChamberType::TypeA));
    ui->spinPistonWeight->setEnabled(index == int(ChamberType::Odometer));
}

void SettingsDialog::onChkUnitStepDistanceStateChanged(int state)
{
    // Warns on ticking, not on unticking. It only informs: the field is unlocked whatever the user
    // does with the message.
    if (state > 0)
        Dialogs::information(this, QStringLiteral("Внимание!"),
                             QStringLiteral("Изменение данной настройки может привести к неправильному расчёту "
                                            "скоростей и перемещений органа прибора. Все изменения производятся "
                                            "пользователем на свой страх и риск."));
}

// ----------------------------------------------------------------- channels

void SettingsDialog::checkChannels()
{
    const QList<Instrument *> instruments = InstrumentManager::instance().instruments();
    for (Instrument *instrument : instruments) {
        const InstrumentConfig *config = SettingsManager::instance().instrumentConfig(instrument->name());
        const UnitConfig *lf = config->unitConfig(QStringLiteral("loadFrame"));
        const UnitConfig *sd = config->unitConfig(QStringLiteral("shearDevice"));
        const InstrumentUnits units = instrument->units();
        // Maps a number to one function of a frame: 0 is the stepper, 1 the controller, and from 2
        // on the sensors counted from 0, so 2 is sensor(0), the force, and 3 is sensor(1), the
        // deformation. A frame the instrument lacks gives null, which the loop below skips.
        const auto function = [](LoadFrame *unit, int which) -> InstrumentFunction * {
            if (!unit)
                return nullptr;
            switch (which) {
            case 0:
                return unit->stepper();
            case 1:
                return unit->controller();
            default:
                return unit->sensor(which - 2);
            }
        };
        const struct
        {
            InstrumentFunction *function;
            QString configured;
            // A UTF-8 text with three places, filled in order with the instrument, the current
            // register and the configured one. It is decoded with fromUtf8() where it is logged.
            const char *report;
        } pairs[] = {
            {function(units.loadFrame, 0), lf->channels.actuator, "%1\nКаналы stepper рамы1 не совпадают, текущий=%2 настроен=%3"},
            {function(units.shearDevice, 0), sd->channels.actuator, "%1\nКаналы stepper рамы2 не совпадают, текущий=%2 настроен=%3"},
            {function(units.loadFrame, 1), lf->channels.controller, "%1\nКаналы controller рамы1 не совпадают, текущий=%2 настроен=%3"},
            {function(units.shearDevice, 1), sd->channels.controller, "%1\nКаналы controller рамы2 не совпадают, текущий=%2 настроен=%3"},
            {function(units.loadFrame, 2), lf->channels.sensor, "%1\nКаналы силовой1 не совпадают, текущий=%2 настроен=%3"},
            {function(units.shearDevice, 2), sd->channels.sensor, "%1\nКаналы силовой2 не совпадают, текущий=%2 настроен=%3"},
            {function(units.loadFrame, 3), lf->channels.deformSensor, "%1\nКаналы деформации1 не совпадают, текущий=%2 настроен=%3"},
            {function(units.shearDevice, 3), sd->channels.deformSensor, "%1\nКаналы деформации2 не совпадают, текущий=%2 настроен=%3"},
        };
        for (const auto &pair : pairs) {
            if (!pair.function)
                continue;
            // Compared as names, because the record stores the channel as text.
            const QString current = InstrumentFunction::registerName(quint16(pair.function->registerAddress()));
            if (current == pair.configured)
                continue;
            const int reg = InstrumentFunction::registerFromName(pair.configured);
            // An unknown name would bind the command register: the function keeps its own.
            if (reg == 0) {
                qWarning().noquote() << Q_FUNC_INFO << instrument->name() << "channel" << pair.configured
                                     << "is not a register name; the function stays on" << current;
                continue;
            }
            qInfo().noquote() << Q_FUNC_INFO
                              << QString::fromUtf8(pair.report).arg(instrument->name(), current, pair.configured);
            pair.function->setRegisterAddress(reg);
        }
    }
}

// -------------------------------------------------------------------- ports

QStringList SettingsDialog::listedPorts(const QStringList &available)
{
    QStringList ports;
    for (const QString &name : available) {
        if (name.contains(QLatin1String("ttyS0")) || name.contains(QLatin1String("NULL"))
            || name == QLatin1String("COM1"))
            continue;
        ports.append(name);
    }
    return ports;
}

// Makes one row for each listed port, with its addresses and polling period. The text field and
// the number box both carry the port's name as object name: the change handler learns the port
// from it, and updatePollPeriodPort() finds the box by it. The differing widget types keep the two
// apart in findChild().
void SettingsDialog::buildPortRows(const QStringList &availablePorts)
{
    m_portNames = listedPorts(availablePorts);
    const QVariantMap stored = SettingsManager::instance().addresses();
    auto *form = new QFormLayout;
    for (const QString &port : qAsConst(m_portNames)) {
        auto *edit = new QLineEdit(this);
        auto *spin = new QSpinBox(this);
        // A QSpinBox stops at 99 unless told otherwise, and even a single address gives a period
        // of 1000 ms.
        spin->setMaximum(100000);
        spin->setSingleStep(100);
        edit->setObjectName(port);
        spin->setObjectName(port);
        edit->setValidator(new QRegularExpressionValidator(addressPattern(), this));
        // Connected before the stored text is set below, so setting it already runs the handler,
        // which computes the period and fills the display. The object names must be set by then,
        // as the handler depends on them.
        connect(edit, &QLineEdit::textChanged, this, &SettingsDialog::updateDisplayPortSettings);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(spin);
        form->addRow(new QLabel(port, this), row);
        if (stored.contains(port))
            edit->setText(stored.value(port).toString());
        // Covers a port with no stored addresses: its text does not change, the handler does not
        // run, and the port would otherwise be absent from the map.
        m_portAddresses.insert(port, edit->text());
    }
    ui->grpPorts->setLayout(form);
}

// Records the edited text under its port, then parses all rows again and rebuilds the whole
// display. One line reads, for addresses 1, 2 and 3 on COM3, "COM3:", a tab, " 1 2 3 ", a tab and
// "2000ms".
void SettingsDialog::updateDisplayPortSettings(const QString &text)
{
    if (QObject *edit = sender())
        m_portAddresses.insert(edit->objectName(), text);
    const SettingsManager::AddressMap parsed = SettingsManager::parseAddresses(m_portAddresses);
    QString display;
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) {
        QString joined;
        for (int address : it.value())
            joined += QStringLiteral("%1 ").arg(address);
        // This layout is more than display text: updatePollPeriodPort() takes it apart again by
        // tabs, the colon and the "ms". Changing it here means changing the parser too.
        display += QStringLiteral("%1:\t %2\t%3ms\n")
                       .arg(it.key(), joined)
                       .arg(calcPollPeriodMsOfCountInstrs(it.value().size()));
    }
    updatePollPeriodPort(display);
    ui->lblDisplayInstrs->setText(display);
}

// Reads the periods back from the display text. From "COM3:" it drops the last character and from
// "2000ms" the last two, leaving the port COM3 and 2000. Empty lines, such as the one after the
// final line break, and lines with fewer than three parts are passed over.
void SettingsDialog::updatePollPeriodPort(const QString &displaySettingsPort)
{
    for (const QString &line : displaySettingsPort.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        const QString port = parts[0].chopped(1);
        const QString period = parts[2].chopped(2);
        qDebug() << Q_FUNC_INFO << "port = " << port << period;
        // Only a port that has a row gets a period. For the others portPollPeriod() returns 0, and
        // saveSettings() then keeps the instrument's own value.
        if (auto *spin = findChild<QSpinBox *>(port)) {
            spin->setValue(period.toInt());
            m_portPollPeriods.insert(port, period.toInt());
        }
    }
}

// Allows 0.6 s for each instrument on the port and rounds up to a whole second: 1 gives 1000 ms, 3
// give 1.8 s and so 2000 ms, 4 give 2.4 s and so 3000 ms. No instruments give 0, which callers
// must not use as a polling period.
int SettingsDialog::calcPollPeriodMsOfCountInstrs(int countInstrs)
{
    return int(std::ceil(countInstrs * 0.6)) * 1000;
}

// An instrument's name carries its port after an "@". Without an "@" the result is empty rather
// than an error, and portPollPeriod() then finds no entry and returns 0.
QString SettingsDialog::portOfInstrument(const QString &name)
{
    return name.split(QLatin1Char('@')).value(1);
}

int SettingsDialog::portPollPeriod(const QString &instrumentName) const
{
    return m_portPollPeriods.value(portOfInstrument(instrumentName), 0);
}

// ------------------------------------------------------------- service mode

void SettingsDialog::on_chkServiceMode_stateChanged(int state)
{
    SettingsManager &settings = SettingsManager::instance();
    // Password checks and service mode are opposites and are set together. The switch is saved
    // immediately, without waiting for Ok; other edits in the dialog are not part of it, because
    // they are still only in the widgets. The poll intervals are renewed before listeners hear of
    // the change.
    const auto switchTo = [this, &settings](bool on) {
        settings.setEnablePasswords(!on);
        settings.setServiceMode(on);
        settings.save();
        InstrumentManager::instance().updatePollIntervals();
        emit serviceModeChanged(on);
    };
    if (state == 0) {
        switchTo(false);
        return;
    }
    // The box was ticked by code to show a mode that is already on, so there is nothing to unlock.
    if (settings.serviceMode())
        return;
    switch (AccessPrompt::ask(this, tr("Разблокировка сервисного режима"))) {
    case AccessPrompt::Outcome::Granted:
        switchTo(true);
        break;
    case AccessPrompt::Outcome::Refused:
        ui->chkServiceMode->setChecked(false);
        ui->chkServiceMode->setCheckState(Qt::Unchecked);
        Dialogs::warning(this, QStringLiteral("Неверный пароль"), QStringLiteral("Вы ввели неверный пароль!"));
        break;
    case AccessPrompt::Outcome::Cancelled:
        ui->chkServiceMode->setChecked(false);
        ui->chkServiceMode->setCheckState(Qt::Unchecked);
        break;
    }
}

// -------------------------------------------------------------- path pickers

void SettingsDialog::pickDirectory(QLineEdit *edit)
{
    const QString path = Dialogs::getExistingDirectory(this, QString(), edit->text());
    if (!path.isEmpty())
        edit->setText(QDir::toNativeSeparators(path));
}

void SettingsDialog::on_btnSetDatabasePath_clicked()
{
    // The database is a single file, so this asks for a file where the other path buttons ask for
    // a folder.
    const QString path = Dialogs::getOpenFileName(this, QString(), ui->editDatabasePath->text());
    if (!path.isEmpty())
        ui->editDatabasePath->setText(QDir::toNativeSeparators(path));
}

void SettingsDialog::on_btnSetTemplatePath_clicked()
{
    pickDirectory(ui->editTemplatePath);
}

void SettingsDialog::on_btnSetDataSavePath_clicked()
{
    pickDirectory(ui->editDataSavePath);
}

void SettingsDialog::on_btnSetArchivePath_clicked()
{
    pickDirectory(ui->editArchivePath);
}

void SettingsDialog::on_btnSetReportPath_clicked()
{
    pickDirectory(ui->editReportPath);
}

void SettingsDialog::on_btnSetRestorePath_clicked()
{
    // Choosing a folder here does not move anything yet: saving passes it to
    // changeRestoreFolder(), which may hold it back while tests run.
    pickDirectory(ui->editRestorePath);
}

