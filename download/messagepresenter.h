#pragma once

#include <QString>

// Where a request's message boxes go. The window shows them as modal boxes; tests record them.
// Both calls return only once the user has dismissed the box.
class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;

    virtual void information(const QString &title, const QString &text) = 0;
    virtual void error(const QString &title, const QString &text) = 0;
};
