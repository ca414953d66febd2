// Renders the specimen editor, every wizard page a route reaches, the
// specimen source menu, the database view on the stand-in module and the
// specimen viewer to PNG files for a visual check (not a test case). Run it
// under a display, for example:
//   xvfb-run -a build/tests/setup/setup_shots <output folder>

#include "ApplicationDir.h"
#include "SettingsManager.h"
#include "ShotProgram.h"
#include "WidgetShot.h"
#include "DatabaseManager.h"
#include "DatabaseView.h"
#include "SimpleSpecimenEditor.h"
#include "StandInFixture.h"
#include "SourceMenu.h"
#include "Specimen.h"
#include "SpecimenViewer.h"
#include "WizardExperiment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWizard>
#include <cstdio>

using namespace Measurements;

namespace {


// The 20 x 71.4 mm sample stands in for the first specimen in the second-specimen editor.
// saveViewer starts from it too, then changes its size.
Specimen firstSpecimen()
{
    Specimen specimen;
    specimen.setName(QStringLiteral("К-101/3"));
    specimen.setSoilType(2);
    specimen.setFrozen(false);
    specimen.setHeight(Length::fromMillimeters(20.0));
    specimen.setDiameter(Length::fromMillimeters(71.4));
    specimen.setNaturalPressure(Pressure::fromKilopascals(185.5));
    specimen.setBuildingPressure(Pressure::fromKilopascals(300.0));
    return specimen;
}

// Saves three states of the editor: new, second specimen and restore. The &= operator does not
// short-circuit, so a failed shot still lets the later ones be taken while the result stays false.
bool saveEditors(const QString &out)
{
    bool ok = true;
    // Shared by the three editors and declared outside their blocks, so it outlives each of them.
    QJsonObject json;
    {
        SimpleSpecimenEditor editor(&json, nullptr);
        editor.setInstrumentType(0);
        editor.setExperimentType(37);
        editor.resize(900, 900);
        ok &= TestSupport::saveWidgetShot(&editor, out + "/editor-new.png");
    }
    {
        // Declared before the editor that gets its address, so it is destroyed after that editor.
        Specimen first = firstSpecimen();
        SimpleSpecimenEditor editor(&json, nullptr);
        editor.setExperimentType(20);
        editor.setSecondSpecimenMode(&first);
        editor.resize(1200, 900);
        ok &= TestSupport::saveWidgetShot(&editor, out + "/editor-second.png");
    }
    {
        SimpleSpecimenEditor editor(&json, nullptr);
        editor.setInstrumentType(3);
        editor.setExperimentType(65);
        editor.setRestoreMode(true);
        editor.resize(900, 950);
        ok &= TestSupport::saveWidgetShot(&editor, out + "/editor-restore.png");
    }
    return ok;
}

// Walks a route forward and saves every page it shows.
bool saveRoute(const QString &typeName, const QString &out)
{
    // The route is chosen by the experiment type in this object, which is in place before the
    // wizard is built on it.
    QJsonObject json{{"experiment", QJsonObject{{"type", typeName}}}};
    WizardExperiment wizard(&json, nullptr);
    wizard.resize(700, 560);
    bool ok = true;
    wizard.show();
    // Ten pages at most, so a route that loops back can't keep the program running for good.
    for (int guard = 0; guard < 10; ++guard) {
        const int id = wizard.currentId();
        // Page id 4 of ShearStatic would give wizard-ShearStatic-page4.png.
        ok &= TestSupport::saveWidgetShot(&wizard, QStringLiteral("%1/wizard-%2-page%3.png").arg(out, typeName).arg(id));
        // QWizard uses -1 for "no next page", so the last page is saved before the loop ends.
        if (wizard.currentPage()->nextId() == -1)
            break;
        wizard.next();
        // next() stays on the page when its validation refuses. The route then counts as failed,
        // since the remaining pages can't be reached.
        if (wizard.currentId() == id)
            return false;
    }
    return ok;
}

// Called once for each mode. The mode goes through a settings file in a temporary folder, so the
// user's own settings are not touched.
bool saveViewer(bool serviceMode, const QString &out)
{
    QTemporaryDir dir;
    ApplicationDir::setOverride(dir.path());
    SettingsManager &settings = SettingsManager::instance();
    settings.resetForTesting();
    QFile file(settings.settingsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary stream is destroyed at the end of this statement and flushes its text into the
    // file, so close() and load() come after the text is complete.
    QTextStream(&file) << "[Misc]\nenableServiceMode=" << (serviceMode ? "true" : "false") << "\n";
    file.close();
    settings.load();

    Specimen specimen = firstSpecimen();
    // Replaces the 20 x 71.4 mm size with a 76 x 38 mm one before the volume change is applied.
    specimen.setHeight(Length::fromMillimeters(76.0));
    specimen.setDiameter(Length::fromMillimeters(38.0));
    specimen.applyVolumeChange(Volume::fromCubicCentimeters(1.5));
    specimen.setFrozen(true);
    specimen.triaxialType = 3;
    // Created after the specimen whose address it receives, so the viewer is gone before the
    // specimen is.
    SpecimenViewer viewer(QStringLiteral("INSTR1@ttyUSB0"), nullptr);
    viewer.setSpecimen(&specimen, QStringLiteral("loadFrame"));
    viewer.setWindowTitle(QStringLiteral("Параметры образца"));
    const bool ok = TestSupport::saveWidgetShot(&viewer, out + (serviceMode ? "/viewer-service.png" : "/viewer.png"));
    ApplicationDir::setOverride(QString());
    return ok;
}

// The database view on the stand-in module with the fixture's rows.
bool saveDatabaseView(const QString &out)
{
    // Declared first and so destroyed last: the host and its view go before the folder with the
    // database is deleted.
    QTemporaryDir dir;
    ApplicationDir::setOverride(dir.path());
    SettingsManager::instance().resetForTesting();
    const QString file = dir.filePath("specimens.sqlite");
    StandInFixture::makeDatabase(file, QStringLiteral("M12"));
    SettingsManager::instance().setDataBasePath(file);
    // QFile::copy does not create folders, so plugins must exist first. The database path and the
    // module file are both in place before init() looks for them.
    QDir().mkpath(dir.filePath("plugins"));
    QFile::copy(QStringLiteral(STANDIN_PLUGIN), dir.filePath("plugins/libDataManager.so"));
    // Zero means the module was loaded and could connect. With another status there is no view
    // worth saving.
    if (DatabaseManager::instance().init() != 0)
        return false;
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DatabaseManager::instance().createView(true, &host));
    host.resize(640, 360);
    host.show();
    // The view adds the module's widget later, from the event loop. Without this wait the shot
    // could show the view before its table is there.
    QTest::qWait(200);
    const bool ok = TestSupport::saveWidgetShot(&host, out + "/database-view.png");
    ApplicationDir::setOverride(QString());
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Takes the arguments after QApplication has removed those it handles itself.
    const TestSupport::ShotProgram program(app, argc, argv);
    const QString out = program.out();

    bool ok = saveEditors(out);
    // The routes are experiment type names, among them one undefined type, to show the pages a
    // wizard offers for it.
    for (const QString &route : {"TriaxialExperimentAuto", "CompressionDouble", "CompressionRelaxation",
                                 "CompressionDoubleFrost", "TriaxialRockyExperiment", "ShearStatic",
                                 "ShearKinematic", "Error:Undefined"})
        ok &= saveRoute(route, out);
    {
        SourceMenu menu(nullptr);
        ok &= TestSupport::saveWidgetShot(&menu, out + "/source-menu.png");
    }
    ok &= saveDatabaseView(out);
    ok &= saveViewer(false, out);
    ok &= saveViewer(true, out);
    // The exit code is 0 only when each step reported success, so a script can notice a missing
    // picture.
    return ok ? 0 : 1;
}
