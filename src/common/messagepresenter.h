#pragma once

#include <QObject>
#include <QString>

#include "job.h"

// What one message box says.
struct Message
{
    enum class Kind { Information, Error, Question, FileSaved };

    Kind kind = Kind::Information;
    QString title;
    QString text;
    QString details; // an error's: an outside program's own words, there for the asking, not shown at first
    QString file;    // a saved file's box: the file, named with its folder, with a way to show it there
    QString note;    // a saved file's box: what else the user must know of it

    static Message information(const QString &title, const QString &text) { return {Kind::Information, title, text}; }
    static Message error(const QString &title, const QString &text, const QString &details = {})
    {
        return {Kind::Error, title, text, details};
    }
    // Yes, the default, and No.
    static Message question(const QString &title, const QString &text) { return {Kind::Question, title, text}; }
    static Message fileSaved(const QString &title, const QString &text, const QString &file, const QString &note = {})
    {
        return {Kind::FileSaved, title, text, {}, file, note};
    }
};

// Where a request's message boxes go, in the manner of KIO's AskUserActionInterface: open() shows
// the box and returns at once, and answered() follows from the event loop once the user has
// dismissed it. Nothing waits in a loop of its own meanwhile. The window shows them as boxes
// modal to it; tests record them. One box at a time.
class MessagePresenter : public QObject
{
    Q_OBJECT

public:
    virtual void open(const Message &message) = 0;

Q_SIGNALS:
    // yes: a question was answered Yes; any other box gives true.
    void answered(bool yes);

protected:
    explicit MessagePresenter(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
};

// Shows one message and ends once the user has dismissed it; answer() then tells whether a
// question was answered Yes. Cancelling it leaves the box to its owner, the window.
class MessageJob : public Job
{
    Q_OBJECT

public:
    MessageJob(MessagePresenter &presenter, const Message &message, QObject *parent = nullptr);

    void start() override;
    bool answer() const { return m_answer; }

protected:
    void doCancel() override;

private:
    MessagePresenter &m_presenter;
    Message m_message;
    bool m_answer = false;
};
