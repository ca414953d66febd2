#pragma once

// The hold of a board's restart in a panel program of the kill tests
// (shear_runner, doubleoperator_runner, triaxial_runner): "held <what was
// lost>" whenever the watch holds the test; with --end-held box the operator
// ends it 2 s later with the box's "Завершить", with --end-held panel with the
// panel's own, the box closed by its ✕: "stop <n>" with the number of the
// given "Завершить" buttons that are enabled then, each of which is clicked.
// "no box" when no box of the restart stands in the panel.

#include "RestartWatch.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace HoldFollower {

inline void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// `stops`: the panel's "Завершить" buttons of the held runs, found when the
// operator ends the hold.
inline void follow(RestartWatch *watch, QWidget *panel, const QStringList &args,
                   const std::function<QList<QPushButton *>()> &stops)
{
    const int at = args.indexOf(QStringLiteral("--end-held"));
    const QString end = at > 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    QObject::connect(watch, &RestartWatch::held, panel, [watch, panel, end, stops] {
        say(QStringLiteral("held ") + watch->losses().join(QStringLiteral("; ")));
        if (end.isEmpty())
            return;
        QTimer::singleShot(2000, panel, [panel, end, stops] {
            QMessageBox *box = nullptr;
            for (QMessageBox *shown : panel->findChildren<QMessageBox *>()) {
                if (shown->isVisible() && shown->findChild<QPushButton *>(QStringLiteral("btnRestartEnd")))
                    box = shown;
            }
            if (!box) {
                say(QStringLiteral("no box"));
                return;
            }
            if (end == QLatin1String("box")) {
                box->findChild<QPushButton *>(QStringLiteral("btnRestartEnd"))->click();
                return;
            }
            box->close();
            QList<QPushButton *> enabled;
            for (QPushButton *stop : stops()) {
                if (stop && stop->isEnabled())
                    enabled << stop;
            }
            say(QStringLiteral("stop ") + QString::number(enabled.size()));
            for (QPushButton *stop : enabled)
                stop->click();
        });
    });
}

} // namespace HoldFollower
