// Renders the frame's dialogs and the compiled-in pictures to PNG files for
// a visual check (not a test case). Run it under a display, for example:
//   xvfb-run -a build/tests/frame/shots/frame_shots <output folder>

#include "AboutDialog.h"
#include "ApplicationDir.h"
#include "FlowLayout.h"
#include "HelpTip.h"
#include "HelpTipDialog.h"
#include "ProgressLabel.h"
#include "Resources.h"
#include "StyleEditDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

bool save(QWidget *widget, const QString &path)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        return false;
    QTest::qWait(100);
    const bool saved = widget->grab().save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "wrote" : "FAILED", qPrintable(path), widget->width(), widget->height());
    return saved;
}

QWidget *picturesPage()
{
    auto *area = new QScrollArea;
    auto *page = new QWidget;
    auto *layout = new FlowLayout(page);
    const QStringList pictures = {":/icons/device_kl0_128.png", ":/icons/shear4.png", ":/icons/doubleFrame5.png",
                                  ":/icons/device_medium.png", ":/images/logo_veltara.png"};
    QStringList icons = QDir(":/icons").entryList(QDir::Files, QDir::Name);
    for (const QString &path : pictures + icons) {
        const QString full = path.startsWith(':') ? path : ":/icons/" + path;
        auto *cell = new QLabel;
        cell->setAlignment(Qt::AlignCenter);
        cell->setFixedSize(220, 190);
        cell->setText(QStringLiteral("<img src=\"%1\"><br>%2").arg(full, QFileInfo(full).fileName()));
        layout->addWidget(cell);
    }
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->resize(1180, 1000);
    return area;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(out);
    app.setStyleSheet(Resources::styleSheet());

    QTemporaryDir appDir;
    ApplicationDir::setOverride(appDir.path());
    const QDir plugins(appDir.path() + "/plugins");
    QDir().mkpath(plugins.path());
    QFile::copy(CONSPROC_PLUGIN, plugins.filePath("libConsProcessing.so"));
    QFile::copy(DATAMANAGER_PLUGIN, plugins.filePath("libDataManager.so"));
    QFile::copy(OTHER_PLUGIN, plugins.filePath("libReportExport.so"));
    QFile broken(plugins.filePath("libDamaged.so"));
    broken.open(QIODevice::WriteOnly);
    broken.write("damaged");
    broken.close();
    qputenv("KORVEN_TEST_CONSPROC_INFO", "Обработка консолидации\nсборка 17\nВерсия 1.4.2 от 12.03.2026");
    qputenv("KORVEN_TEST_DATAMANAGER_INFO", "База данных образцов\nВерсия 3.1 (грунты и скальные породы)");

    bool ok = true;
    AboutDialog about(nullptr);
    ok &= save(&about, out + "/about.png");

    HelpTipDialog tip(HelpTip("Подготовка камеры",
                              "Установите образец в камеру, закройте крышку и откройте кран заполнения. "
                              "Когда вода покажется в сливной трубке, закройте кран и нажмите «Готово»."),
                      "INSTR3@ttyUSB0", nullptr);
    ok &= save(&tip, out + "/helptip.png");

    StyleEditDialog style(nullptr);
    ok &= save(&style, out + "/styleedit.png");

    ProgressLabel progress(nullptr);
    progress.setProgress(67);
    progress.resize(900, 500);
    ok &= save(&progress, out + "/progress.png");

    std::unique_ptr<QWidget> pictures(picturesPage());
    ok &= save(pictures.get(), out + "/pictures.png");
    return ok ? 0 : 1;
}
