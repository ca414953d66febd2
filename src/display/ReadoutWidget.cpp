/*
 * Builds a grid of live values for one measuring unit and keeps it filled from two sources. A
 * subclass chosen by the unit's type lays out its rows in its constructor and ties the unit's
 * change signals to the value labels, so board values are pushed in as they come. Temperatures are
 * pulled instead: one shared timer reads a text file and writes the result into the panels
 * registered in a shared set. A panel joins that set when it adds its temperature rows and leaves
 * it in its destructor, which also cuts the signal connections.
 */
#include "ReadoutWidget.h"

#include "AuxDevices.h"
#include "LoadFrame.h"
#include "ReadoutLabel.h"
#include "ReadoutTexts.h"
#include "Volumeter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QTextCodec>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int TemperaturePeriodMs = 1000;
constexpr qint64 ReadBlock = 4096;
const char TemperatureFile[] = "temper.txt";
const char InitialValue[] = "0.0";

// Holds the one factory that the panels share. The static inside the function is built on first
// use, so a factory can be registered even while other static objects are still being initialised.
ReadoutWidget::CalibrationDialogFactory &calibrationFactory()
{
    static ReadoutWidget::CalibrationDialogFactory factory;
    return factory;
}

// The logger writes UTF-8 or the Windows Cyrillic code page; a line that is
// not valid UTF-8 is read as Windows-1251.
QString decodeLine(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // A multi-byte character cut off at the end of the line counts in remainingChars, not in
    // invalidChars, so both must be zero for the line to pass as UTF-8.
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return utf8;
    // codecForName gives null when the codec is not available; the UTF-8 reading, with its
    // replacement characters, is then returned after all.
    if (QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251"))
        return cp1251->toUnicode(bytes);
    return utf8;
}

// The three temperatures of a data line; false for a line that is skipped:
// empty, a header or footer line, or fewer than four fields (the first field
// is the logger's own and not shown).
bool parseTemperatureLine(const QString &rawLine, QStringList *fields)
{
    // Trimming also takes off the carriage return that a line ending in CR LF still carries, since
    // the reader splits at the line feed alone.
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('_')) || line.contains(QStringLiteral("Конец"))
        || line.contains(QStringLiteral("Продолжительность")))
        return false;
    // Empty fields are dropped before the count. "12:00;21.5;22.0;20.8;" gives four parts despite
    // its trailing separator, and the fields returned are 21.5, 22.0 and 20.8.
    const QStringList parts = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return false;
    *fields = QStringList{parts.at(1).trimmed(), parts.at(2).trimmed(), parts.at(3).trimmed()};
    return true;
}

// Pressure in row 0, position in row 1 and temperatures from row 2. It passes its own unit on as
// the stepper for the calibration dialog.
class VolumeterReadoutWidget : public ReadoutWidget
{
public:
    VolumeterReadoutWidget(Volumeter *unit, QWidget *parent) : ReadoutWidget(unit, parent)
    {
        QLabel *pressure = addRow(0, strPressure, QStringLiteral("lblMedPressure"),
                                  QStringLiteral("lblBigPressureValue"), strKPa, QStringLiteral("lblMedPressureUnits"));
        addCalibrateEntry(addMenuButton(0), 0, unit, QStringLiteral("Давление"));
        showValue(unit, &Volumeter::pressureChanged, pressure, &Measurements::Pressure::toKilopascals, 0);
        addPositionRow(unit, 1);
        addTemperatureRows(2);
    }
};

// Force, deformation and position in rows 0 to 2, then the temperatures from row 3. The menu
// actions hold the bare unit pointer, so the unit must live as long as an entry can be chosen.
class LoadFrameReadoutWidget : public ReadoutWidget
{
public:
    LoadFrameReadoutWidget(LoadFrame *unit, QWidget *parent) : ReadoutWidget(unit, parent)
    {
        QLabel *force = addRow(0, strForce, QStringLiteral("lblMedForce"), QStringLiteral("lblBigForceValue"), strKN,
                               QStringLiteral("lblMedPressureUnits"));
        QToolButton *forceMenu = addMenuButton(0);
        addCalibrateEntry(forceMenu, 0, nullptr, QStringLiteral("Усилие"));
        addEntry(forceMenu, strZero, [unit] { unit->setForceZero(); });
        addEntry(forceMenu, strResetZero, [unit] { unit->resetForceZero(); });
        showValue(unit, &LoadFrame::forceChanged, force, &Measurements::Force::toKilonewtons, 3);

        QLabel *deform = addRow(1, strDeform, QStringLiteral("lblMedDeform"), QStringLiteral("lblBigDeformValue"), strMm,
                                QStringLiteral("lblMedPositionUnits"));
        QToolButton *deformMenu = addMenuButton(1);
        addCalibrateEntry(deformMenu, 1, nullptr, QStringLiteral("Деформация"));
        addEntry(deformMenu, strZero, [unit] { unit->setDeformZero(); });
        addEntry(deformMenu, strResetZero, [unit] { unit->resetDeformZero(); });
        showValue(unit, &LoadFrame::deformChanged, deform, &Measurements::Length::toMillimeters, 3);

        addPositionRow(unit, 2);
        addTemperatureRows(3);
    }
};

// One pressure row and the temperatures below it. There is no position row and no stepper to hand
// to the calibration dialog.
class AuxDevicesReadoutWidget : public ReadoutWidget
{
public:
    static constexpr int ValueMinimumWidth = 250;

    AuxDevicesReadoutWidget(AuxDevices *unit, QWidget *parent) : ReadoutWidget(unit, parent)
    {
        QLabel *pressure = addRow(0, strPressure, QStringLiteral("lblMedPressure"),
                                  QStringLiteral("lblBigPressureValue"), strKPa, QStringLiteral("lblMedPressureUnits"));
        pressure->setMinimumWidth(ValueMinimumWidth);
        QToolButton *pressureMenu = addMenuButton(0);
        addCalibrateEntry(pressureMenu, 0, nullptr, QStringLiteral("Давление (Дополнительно)"));
        addEntry(pressureMenu, strZero, [unit] { unit->setPressureZero(); });
        showValue(unit, &AuxDevices::auxPressureChanged, pressure, &Measurements::Pressure::toKilopascals, 0);
        addTemperatureRows(1);
    }
};

} // namespace

void ReadoutWidget::setCalibrationDialogFactory(CalibrationDialogFactory factory)
{
    calibrationFactory() = std::move(factory);
}

// The first cast that succeeds decides the panel. qobject_cast yields null for a null object, so a
// null unit falls through to the last return without a check of its own.
ReadoutWidget *ReadoutWidget::create(QObject *unit, QWidget *parent)
{
    if (auto *volumeter = qobject_cast<Volumeter *>(unit))
        return new VolumeterReadoutWidget(volumeter, parent);
    if (auto *frame = qobject_cast<LoadFrame *>(unit))
        return new LoadFrameReadoutWidget(frame, parent);
    if (auto *aux = qobject_cast<AuxDevices *>(unit))
        return new AuxDevicesReadoutWidget(aux, parent);
    return nullptr;
}

// Leaves the grid empty; the subclass constructors add the rows. Giving the layout this widget as
// its parent also installs it.
ReadoutWidget::ReadoutWidget(SensorUnit *unit, QWidget *parent)
    : QWidget(parent), m_layout(new QGridLayout(this)), m_unit(unit)
{
}

// The value connections have no receiver object, so they would outlive the
// panel and write into its deleted labels.
ReadoutWidget::~ReadoutWidget()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_connections))
        disconnect(connection);
    // remove() is true only for a panel that had registered itself, and only the departure of the
    // last one stops the timer. The timer pointer is tested because it becomes null once the
    // application object has deleted the timer.
    if (temperaturePanels().remove(this) && temperaturePanels().isEmpty() && temperatureTimer())
        temperatureTimer()->stop();
}

// The object names are not unique within a panel: the three temperature rows share theirs, so a
// name alone does not single out a row.
QLabel *ReadoutWidget::createLabel(const QString &text, const QString &objectName,
                                   QSizePolicy::Policy horizontalPolicy, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(objectName);
    label->setAlignment(alignment);
    label->setSizePolicy(horizontalPolicy, QSizePolicy::MinimumExpanding);
    return label;
}

QLabel *ReadoutWidget::createValueLabel(const QString &objectName)
{
    return createLabel(QLatin1String(InitialValue), objectName, QSizePolicy::MinimumExpanding,
                       Qt::AlignRight | Qt::AlignVCenter);
}

QToolButton *ReadoutWidget::createMenuButton()
{
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // With InstantPopup a plain click opens the menu; the button has no action of its own. The
    // menu is a child of the button and is deleted with it.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setIcon(QIcon(QStringLiteral(":/icons/gauge.png")));
    button->setMenu(new QMenu(button));
    return button;
}

QLabel *ReadoutWidget::addRow(int row, const QString &caption, const QString &captionName, const QString &valueName,
                              const QString &unit, const QString &unitName)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    m_layout->addWidget(createLabel(caption, captionName, QSizePolicy::Preferred, left), row, 0);
    QLabel *value = createValueLabel(valueName);
    // Puts the value among those that setCurrent() greys. A row whose value does not come from the
    // board has to be taken out again, as addTemperatureRows() does.
    m_boardValues.append(value);
    m_layout->addWidget(value, row, 1);
    m_layout->addWidget(createLabel(unit, unitName, QSizePolicy::Preferred, left), row, 2);
    return value;
}

QAction *ReadoutWidget::addEntry(QToolButton *button, const QString &text, std::function<void()> action)
{
    QAction *entry = button->menu()->addAction(text);
    m_connections.append(connect(entry, &QAction::triggered, std::move(action)));
    return entry;
}

void ReadoutWidget::addCalibrateEntry(QToolButton *button, int sensorIndex, StepperUnit *stepper,
                                      const QString &titleSuffix)
{
    QAction *entry = addEntry(button, strCalibrate,
                              [this, sensorIndex, stepper, titleSuffix] { openCalibration(sensorIndex, stepper, titleSuffix); });
    // Decided once, while the panel is being built: a factory registered later does not enable the
    // entries of panels that already exist. openCalibration() still tests the factory at the
    // moment of the click.
    entry->setEnabled(bool(calibrationFactory()));
}

void ReadoutWidget::openCalibration(int sensorIndex, StepperUnit *stepper, const QString &titleSuffix)
{
    const CalibrationDialogFactory &factory = calibrationFactory();
    if (!factory)
        return;
    // The dialog gets the panel's parent, not the panel, so deleting the panel alone does not take
    // an open dialog with it.
    QDialog *dialog = factory(m_unit->sensor(sensorIndex), stepper, parentWidget());
    if (!dialog)
        return;
    dialog->setWindowTitle(dialog->windowTitle() + QStringLiteral(" - ") + titleSuffix);
    // The pointer is not kept here, so the dialog deletes itself when closed. Being non-modal, it
    // leaves the live values in reach while it is open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
}

void ReadoutWidget::setCurrent(bool current)
{
    // The grey lies in the style sheet and not in the text, so a value that arrives meanwhile
    // changes the digits and keeps the mark. An empty style sheet brings back the normal look.
    const QString look = current ? QString() : QStringLiteral("color:%1;").arg(QLatin1String(ReadoutLabel::StaleColor));
    for (QLabel *label : qAsConst(m_boardValues)) {
        label->setStyleSheet(look);
        label->setToolTip(current ? QString() : ReadoutLabel::staleToolTip());
    }
}

void ReadoutWidget::setValueText(QLabel *label, double value, int decimals)
{
    // Goes through the readouts' own formatting, so -0.0004 with three decimals is shown as
    // "0.000" without a sign.
    label->setText(ReadoutLabel::numberText(value, decimals));
}

QToolButton *ReadoutWidget::addMenuButton(int row)
{
    QToolButton *button = createMenuButton();
    m_layout->addWidget(button, row, 3);
    return button;
}

void ReadoutWidget::addPositionRow(StepperUnit *unit, int row)
{
    QLabel *position = addRow(row, strPosition, QStringLiteral("lblMedPosition"), QStringLiteral("lblBigPositionValue"),
                              strMm, QStringLiteral("lblMedPositionUnits"));
    addEntry(addMenuButton(row), strZero, [unit] { unit->setPositionZero(); });
    showValue(unit, &StepperUnit::positionChanged, position, &Measurements::Length::toMillimeters, 3);
}

void ReadoutWidget::addTemperatureRows(int firstRow)
{
    const QString captions[3] = {strTemperatureTop, strTemperatureController, strTemperatureBottom};
    for (int i = 0; i < 3; ++i) {
        m_temperatures[i] = addRow(firstRow + i, captions[i], QStringLiteral("lblMedTemperatur"),
                                   QStringLiteral("lblBigTemperatureValue"), strDegreeT,
                                   QStringLiteral("lblMedTemperaturUnits"));
        // addRow() has listed the label as a board value; taking it out keeps setCurrent() from
        // greying a temperature when the port is away.
        m_boardValues.removeOne(m_temperatures[i]);
    }
    // One reader for the program, not one a panel: it looks for the file
    // once a second while a panel shows the temperatures.
    temperaturePanels().insert(this);
    QPointer<QTimer> &timer = temperatureTimer();
    if (!timer) {
        // The application owns the timer, so it outlives the panel that happened to create it and
        // serves later ones.
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(TemperaturePeriodMs);
        QObject::connect(timer, &QTimer::timeout, [] { updateTemperatures(); });
    }
    // A timer stopped by the last panel's destructor is started again here, while a running one
    // keeps its beat. Until its next tick a new panel shows the initial "0.0".
    if (!timer->isActive())
        timer->start();
}

QSet<ReadoutWidget *> &ReadoutWidget::temperaturePanels()
{
    static QSet<ReadoutWidget *> panels;
    return panels;
}

QPointer<QTimer> &ReadoutWidget::temperatureTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

// The file is optional (a logger beside the instrument writes it): its
// absence is noted once in the program log, and again only after it has
// been there.
void ReadoutWidget::updateTemperatures()
{
    static bool absenceNoted = false;
    // The path is put together on each tick, so a change of the working directory takes effect at
    // the next one.
    const QString path = QDir::currentPath() + QLatin1Char('/') + QLatin1String(TemperatureFile);
    if (!QFileInfo::exists(path)) {
        if (!absenceNoted)
            qInfo().noquote() << "No temperature file" << path << "- the temperatures are not shown";
        absenceNoted = true;
        return;
    }
    absenceNoted = false;
    const QStringList values = readTemperatureFile(path);
    // Without a usable data line the labels keep the texts they had.
    if (values.size() != 3)
        return;
    for (ReadoutWidget *panel : qAsConst(temperaturePanels())) {
        for (int i = 0; i < 3; ++i)
            panel->m_temperatures[i]->setText(values.at(i));
    }
}

// Only the last data line counts and the logger appends for weeks, so the
// lines are taken from the end backwards: the first data line found is the
// answer reading the whole file would give.
QStringList ReadoutWidget::readTemperatureFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {}; // an optional file: no warning
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Failed to open file:" << path;
        return {};
    }
    QStringList fields;
    // Reads the line afresh from the file instead of cutting it out of the block, so a line that
    // spans two blocks comes out whole. It moves the file position, which is why the loop seeks
    // before each block.
    auto lineAt = [&file, &fields](qint64 begin, qint64 end) {
        if (end <= begin || !file.seek(begin))
            return false;
        return parseTemperatureLine(decodeLine(file.read(end - begin)), &fields);
    };
    qint64 lineEnd = file.size();  // the end of the line being looked for (exclusive)
    qint64 position = lineEnd;
    while (position > 0) {
        // Steps back one block at a time, the last one shorter: a file of 10000 bytes is read from
        // 5904, then from 1808, then from 0.
        const qint64 blockStart = qMax<qint64>(0, position - ReadBlock);
        if (!file.seek(blockStart))
            return {};
        const QByteArray block = file.read(position - blockStart);
        // A short read would put the newline positions in doubt, so the search gives up with an
        // empty result.
        if (block.size() != position - blockStart)
            return {};
        for (int i = block.size() - 1; i >= 0; --i) {
            // Searching raw bytes works for both encodings, as neither uses the line feed's byte
            // inside another character.
            if (block.at(i) != '\n')
                continue;
            const qint64 newline = blockStart + i;
            if (lineAt(newline + 1, lineEnd))
                return fields;
            // The newline just found ends the line before it. For "a\nb\n" the first step tests
            // the empty range 4 to 4, the next one the range 2 to 3, which is "b".
            lineEnd = newline;
        }
        position = blockStart;
    }
    // No newline stands before the first line, so the loop never tests it. This also covers a file
    // of a single line; for an empty file the range is empty and the result too.
    if (lineAt(0, lineEnd))
        return fields;
    return {};
}
