#pragma once

#include <QList>
#include <QString>

#include "messagepresenter.h"

// Keeps every message box a test's code would have shown, in order, instead of opening it.
class RecordingMessages : public MessagePresenter
{
public:
    struct Box
    {
        enum class Kind { Information, Error, Question };
        Kind kind;
        QString title;
        QString text;
    };

    void information(const QString &title, const QString &text) override
    {
        boxes.append({Box::Kind::Information, title, text});
    }
    void error(const QString &title, const QString &text) override
    {
        boxes.append({Box::Kind::Error, title, text});
    }
    bool question(const QString &title, const QString &text) override
    {
        boxes.append({Box::Kind::Question, title, text});
        return answer;
    }

    QStringList titles() const
    {
        QStringList result;
        for (const Box &box : boxes)
            result += box.title;
        return result;
    }

    QList<Box> boxes;
    bool answer = false; // to every question
};
