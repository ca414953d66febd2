/*
 * Prepares a screenshot run in one constructor: picture folder, application-wide style sheet and
 * temporary application folder.
 */
#include "ShotProgram.h"

#include "ApplicationDir.h"
#include "Resources.h"

#include <QApplication>
#include <QDir>

namespace TestSupport {

ShotProgram::ShotProgram(QApplication &app, int argc, char *argv[])
    : m_out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots"))
{
    // Comes before styleSheet() below, as the sheet is among these resources.
    Resources::init();
    QDir().mkpath(m_out);
    app.setStyleSheet(Resources::styleSheet());
    ApplicationDir::setOverride(m_appDir.path());
}

} // namespace TestSupport
