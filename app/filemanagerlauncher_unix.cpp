#include "filemanagerlauncher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>

void SystemFileManagerLauncher::showFile(const QString &file)
{
    const QFileInfo saved(file);
    const QUrl folder = QUrl::fromLocalFile(saved.absolutePath());
    const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(fileManager, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       fileManager, QStringLiteral("ShowItems"));
    // The file as a URI, every byte outside plain ASCII escaped, so that a title's "#", "%" or
    // spaces stay part of the name. No startup id: Qt 6.4 offers no way to make one.
    call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(saved.absoluteFilePath()).toEncoded())} << QString();
    // Asynchronous, with a time limit: a file manager that hangs must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, answerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
        watcher->deleteLater();
        // Nobody owns the name, the bus is not there, no answer in time, or a refusal.
        if (watcher->isError())
            m_openFolder(folder);
    });
}
