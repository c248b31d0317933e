#pragma once

#include <functional>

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

// Shows a saved file in the desktop's file manager, selected among the others in its folder where
// the platform can; what happens then is not looked at.
class FileManagerLauncher
{
public:
    virtual ~FileManagerLauncher() = default;
    virtual void showFile(const QString &file) = 0;
};

// Message boxes as the desktop shows them: modal to the given window, opened without a loop of
// their own, their text selectable and copyable. An error's details sit behind "Show Details…";
// once shown, Tab reaches them all selected, for Ctrl+C. A saved file's box offers "Show in
// Folder", which hands the file to showFile; Escape closes it as OK does.
class QtMessagePresenter : public MessagePresenter
{
    Q_OBJECT

public:
    QtMessagePresenter(QWidget *parent, std::function<void(const QString &file)> showFile);

    void open(const Message &message) override;

private:
    QWidget *m_parent;
    std::function<void(const QString &)> m_showFile;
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
