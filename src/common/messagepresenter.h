#pragma once

#include <QString>

// Where a request's message boxes go. The window shows them as modal boxes; tests record them.
// Every call returns only once the user has dismissed the box.
class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;

    virtual void information(const QString &title, const QString &text) = 0;
    // details, where given, are an outside program's own words: there for the asking, not shown
    // at first.
    virtual void error(const QString &title, const QString &text, const QString &details = {}) = 0;
    // A box that says a file was saved: the text, then the file's name and its folder, and the
    // note where one is given, with a way to open that folder; OK stays the default.
    virtual void fileSaved(const QString &title, const QString &text, const QString &file,
                           const QString &note = {}) = 0;
    // A question with Yes, the default, and No; true for Yes.
    virtual bool question(const QString &title, const QString &text) = 0;
};
