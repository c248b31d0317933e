#pragma once

#include <QString>
#include <QUrl>

#include "messagepresenter.h"

class QWidget;

// The platform's folder chooser. Returns the chosen folder, or an empty text on cancel.
class FolderChooser
{
public:
    virtual ~FolderChooser() = default;
    virtual QString chooseFolder(QWidget *parent, const QString &startFolder) = 0;
};

// Opens an address in the user's default web browser; what happens then is not looked at.
class BrowserLauncher
{
public:
    virtual ~BrowserLauncher() = default;
    virtual void open(const QUrl &address) = 0;
};

// Message boxes as the desktop shows them: modal over the given window, one button each, their
// text selectable and copyable.
class QtMessagePresenter : public MessagePresenter
{
public:
    explicit QtMessagePresenter(QWidget *parent);

    void information(const QString &title, const QString &text) override;
    void error(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text) override;

private:
    QWidget *m_parent;
};

// A modal folder chooser over the given window.
class QtFolderChooser : public FolderChooser
{
public:
    QString chooseFolder(QWidget *parent, const QString &startFolder) override;
};

class QtBrowserLauncher : public BrowserLauncher
{
public:
    void open(const QUrl &address) override;
};
