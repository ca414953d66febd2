#pragma once

// Answers every message box of a panel with one button and keeps the
// requests, for the panel tests of this folder. A box a panel shows without
// waiting (PanelBox) is kept too, in the order shown, and left open.

#include "Dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QStringList>

struct BoxRecorder : QObject
{
    explicit BoxRecorder(Dialogs::Button answer = Dialogs::Ok)
        : responder([this, answer](const Dialogs::Request &request) {
            requests << request;
            return answer;
        })
    {
        qApp->installEventFilter(this);
    }
    QStringList titles() const
    {
        QStringList t;
        for (const Dialogs::Request &r : requests)
            t << r.title;
        return t;
    }
    QStringList texts() const
    {
        QStringList t;
        for (const Dialogs::Request &r : requests)
            t << r.text;
        return t;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
        if (box && !box->isModal() && !box->property(RecordedProperty).toBool()) {
            box->setProperty(RecordedProperty, true);
            Dialogs::Request request;
            request.kind = box->icon() == QMessageBox::Information ? Dialogs::Kind::Information
                                                                   : Dialogs::Kind::Warning;
            request.parent = box->parentWidget();
            request.title = box->windowTitle();
            request.text = box->text();
            requests << request;
        }
        return false;
    }
    QList<Dialogs::Request> requests;
    static constexpr const char *RecordedProperty = "boxRecorderSeen";
    Dialogs::ScopedResponder responder;
};
