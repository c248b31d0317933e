#pragma once

#include <functional>

#include <QList>
#include <QMetaObject>
#include <QString>

#include "messagepresenter.h"

// Keeps every message box a test's code would have shown, in order, instead of opening it, and
// answers each from the event loop, as the user would: questions with answer, every other box
// by dismissing it.
class RecordingMessages : public MessagePresenter
{
public:
    using Box = Message;

    void open(const Message &message) override
    {
        if (onOpen)
            onOpen(message);
        boxes.append(message);
        QMetaObject::invokeMethod(
            this, [this, question = message.kind == Message::Kind::Question] { Q_EMIT answered(!question || answer); },
            Qt::QueuedConnection);
    }

    // As new: nothing recorded, No to every question, nothing called.
    void reset()
    {
        boxes.clear();
        answer = false;
        onOpen = nullptr;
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
};
