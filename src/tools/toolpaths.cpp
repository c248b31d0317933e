#include "toolpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The program folder's _internal/, beside the executable: the working directory is the user's.
QString internalDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/_internal"));
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The first of the candidates, in every tool folder in turn, that is an executable file.
QString findInFolders(const QStringList &folders, const QStringList &candidates)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QString &candidate : candidates) {
            const QString path = dir.absoluteFilePath(candidate);
            if (isExecutableFile(path))
                return QDir::cleanPath(path);
        }
    }
    return {};
}
}

QStringList standardToolFolders()
{
    QStringList folders{internalDir()};
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!userData.isEmpty())
        folders += QDir::cleanPath(userData + QStringLiteral("/tools"));
    return folders;
}

ToolPaths ToolPaths::locate()
{
    return locateIn(standardToolFolders());
}

ToolPaths ToolPaths::locateIn(const QStringList &toolFolders)
{
    ToolPaths tools;
    tools.toolFolders = toolFolders;
    tools.ffmpegDir = internalDir();
    for (const QString &folder : toolFolders) {
        const QDir dir(folder);
        if (isExecutableFile(dir.absoluteFilePath(executableFileName(QStringLiteral("ffmpeg"))))
            && isExecutableFile(dir.absoluteFilePath(executableFileName(QStringLiteral("ffprobe"))))) {
            tools.ffmpegDir = QDir::cleanPath(dir.absolutePath());
            break;
        }
    }

    // A yt-dlp beside the program wins over the system's: it is how a user runs a current one.
    tools.ytDlp = findInFolders(toolFolders, {ytDlpReleaseProgram(), executableFileName(QStringLiteral("yt-dlp"))});
    if (tools.ytDlp.isEmpty())
        tools.ytDlp = QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));

    tools.deno = findInFolders(toolFolders, {denoProgram()});
    if (tools.deno.isEmpty())
        tools.deno = QStandardPaths::findExecutable(QStringLiteral("deno"));
    return tools;
}

bool ToolPaths::hasFfmpeg() const
{
    const QDir dir(ffmpegDir);
    return isExecutableFile(dir.absoluteFilePath(executableFileName(QStringLiteral("ffmpeg"))))
        && isExecutableFile(dir.absoluteFilePath(executableFileName(QStringLiteral("ffprobe"))));
}

QProcessEnvironment ToolPaths::ytDlpEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (toolFolders.isEmpty())
        return environment;

    // yt-dlp finds its JavaScript runtime on PATH (every version does), so the folders go first.
    QStringList path;
    for (const QString &folder : toolFolders)
        path += QDir::toNativeSeparators(folder);
    const QString inherited = environment.value(QStringLiteral("PATH"));
    if (!inherited.isEmpty())
        path += inherited;
    environment.insert(QStringLiteral("PATH"), path.join(QDir::listSeparator()));
    return environment;
}
