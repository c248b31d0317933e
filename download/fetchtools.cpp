#include "fetchtools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString internalDir = QStringLiteral("_internal/");

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
}

QString executableFileName(const QString &name)
{
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

FetchTools FetchTools::locate()
{
    FetchTools tools;
    const QDir internal(QDir::current().absoluteFilePath(internalDir));
    tools.ffmpegDir = internal.absolutePath();

    // A yt-dlp placed beside the program wins: it is how a user runs a newer one than the system's.
    const QString bundled = internal.absoluteFilePath(executableFileName(QStringLiteral("yt-dlp")));
    tools.ytDlp = isExecutableFile(bundled) ? bundled
                                            : QStandardPaths::findExecutable(QStringLiteral("yt-dlp"));
    return tools;
}

bool FetchTools::hasFfmpeg() const
{
    const QDir dir(ffmpegDir);
    return isExecutableFile(dir.absoluteFilePath(executableFileName(QStringLiteral("ffmpeg"))))
        && isExecutableFile(dir.absoluteFilePath(executableFileName(QStringLiteral("ffprobe"))));
}
