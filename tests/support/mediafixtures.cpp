#include "mediafixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

namespace MediaFixtures {

bool makeClip(const QString &path, const Clip &clip, QString *error)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    if (clip.picture)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc=size=%1x%2:rate=25").arg(clip.width).arg(clip.height);
    if (clip.sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100");
    args << QStringLiteral("-t") << QString::number(clip.seconds);
    if (clip.picture)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (clip.sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << path;

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    const bool ok = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError()) + ffmpeg.errorString();
    return ok;
}

void writePage(const QString &path, const QString &title, const QList<QList<Source>> &videos)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><title>%1</title></head><body>\n")
                       .arg(title.toHtmlEscaped());
    for (const auto &sources : videos) {
        html += QStringLiteral("<video controls>\n");
        for (const Source &source : sources) {
            const QString type = source.codecs.isEmpty()
                ? QStringLiteral("video/mp4")
                : QStringLiteral("video/mp4; codecs=&quot;%1&quot;").arg(source.codecs);
            html += QStringLiteral("  <source src=\"%1\" type=\"%2\" res=\"%3\">\n")
                        .arg(source.file, type)
                        .arg(source.res);
        }
        html += QStringLiteral("</video>\n");
    }
    html += QStringLiteral("</body></html>\n");

    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(html.toUtf8());
}

QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                   QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

} // namespace MediaFixtures
