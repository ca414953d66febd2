#pragma once

// Answers every message box of a panel with one button and keeps the
// requests, for the panel tests of this folder.

#include "Dialogs.h"

#include <QList>
#include <QStringList>

struct BoxRecorder
{
    explicit BoxRecorder(Dialogs::Button answer = Dialogs::Ok)
        : responder([this, answer](const Dialogs::Request &request) {
            requests << request;
            return answer;
        })
    {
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
    QList<Dialogs::Request> requests;
    Dialogs::ScopedResponder responder;
};
