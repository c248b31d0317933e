#pragma once

#include <functional>
#include <utility>

#include <QObject>
#include <QUrl>

#include "desktopseams.h"

// The platform's own way to show a file selected in its folder: on Windows, Explorer with
// "/select,"; on Linux, the freedesktop file manager interface on the session bus
// (org.freedesktop.FileManager1.ShowItems). Where that cannot be done (no file manager answers on
// the bus within answerTimeoutMs, or says no; Explorer does not start), the folder is handed to
// openFolder instead. showFile() returns at once; on Linux the answer comes from the event loop.
class SystemFileManagerLauncher : public QObject, public FileManagerLauncher
{
    Q_OBJECT

public:
    explicit SystemFileManagerLauncher(std::function<void(const QUrl &folder)> openFolder, QObject *parent = nullptr)
        : QObject(parent)
        , m_openFolder(std::move(openFolder))
    {
    }

    void showFile(const QString &file) override;

    // Long enough for the bus to start a file manager that is not running yet.
    static constexpr int answerTimeoutMs = 5000;

private:
    std::function<void(const QUrl &)> m_openFolder;
};
