#pragma once

#include <QString>

// Where a request's message boxes go. The window shows them as modal boxes; tests record them.
// Every call returns only once the user has dismissed the box.
class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;

    virtual void information(const QString &title, const QString &text) = 0;
    virtual void error(const QString &title, const QString &text) = 0;
    // A question with Yes, the default, and No; true for Yes.
    virtual bool question(const QString &title, const QString &text) = 0;
};
