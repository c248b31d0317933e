#pragma once

#include <functional>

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
        QString details; // an error's details, or the file a saved-file box names
        QString note;    // a saved-file box's note
    };

    void information(const QString &title, const QString &text) override
    {
        record({Box::Kind::Information, title, text, {}});
    }
    void error(const QString &title, const QString &text, const QString &details = {}) override
    {
        record({Box::Kind::Error, title, text, details});
    }
    void fileSaved(const QString &title, const QString &text, const QString &file, const QString &note = {}) override
    {
        record({Box::Kind::Information, title, text, file, note});
    }
    bool question(const QString &title, const QString &text) override
    {
        record({Box::Kind::Question, title, text, {}});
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
    // Called as each box opens, before it is recorded: a test looks at the window behind it.
    std::function<void(const Box &)> onOpen;

private:
    void record(const Box &box)
    {
        if (onOpen)
            onOpen(box);
        boxes.append(box);
    }
};
