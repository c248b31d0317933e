// One request through the program's own request code, without the window, so that its cost can be
// set against yt-dlp run alone. It finds its tools as the program does, in _internal/ beside
// itself and on PATH.
//
//   bench_fetch ROAD URL FOLDER            saves the file; exit 0, or 1 with the failure text
//   bench_fetch --command ROAD URL FOLDER  prints, as one shell-quoted line, the yt-dlp command
//                                          this request runs, for running yt-dlp alone
//
// ROAD is mp3, wav or mp4. With BENCH_FETCH_PHASES naming a file, the file is written with each
// stage the request enters and when, for bench/run's profile of where the time goes.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>

#include "downloadmanager.h"
#include "messagepresenter.h"
#include "toolpaths.h"

namespace {

// Set in the environment of a child started by --command: that child is this program standing
// in for yt-dlp, and it writes its arguments to the named file.
constexpr char recordVariable[] = "BENCH_FETCH_RECORD_TO";
constexpr char realYtDlpVariable[] = "BENCH_FETCH_REAL_YTDLP";
// The program names its staging folder to yt-dlp through its own descriptor (/proc/PID/fd/N),
// which is gone with the request; yt-dlp alone is given this folder in its place, and makes it.
constexpr char aloneFolderVariable[] = "BENCH_FETCH_ALONE_FOLDER";
// The yt-dlp to run in place of the one the program would find: bench/run's stand-in, which
// only reports a saved file, for the program's own cost of a request.
constexpr char ytDlpVariable[] = "BENCH_FETCH_YTDLP";
constexpr char phasesVariable[] = "BENCH_FETCH_PHASES";

// The window would show a box the user closes; here each is closed at once, No to a question,
// and what the request saved or why it failed is kept.
class SilentMessages : public MessagePresenter
{
public:
    void open(const Message &message) override
    {
        if (message.kind == Message::Kind::FileSaved)
            saved = message.file;
        else if (message.kind == Message::Kind::Error)
            error = message.text;
        QMetaObject::invokeMethod(this, [this, message] { Q_EMIT answered(message.kind != Message::Kind::Question); },
                                  Qt::QueuedConnection);
    }

    QString saved;
    QString error;
};

QString shellQuoted(const QString &word)
{
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

int recordArguments(const QStringList &arguments)
{
    // The program asks the tool for its version before it trusts it: that is answered by the
    // real yt-dlp, and only the download itself is recorded.
    if (!arguments.contains(QStringLiteral("--output"))) {
        QProcess real;
        real.setProcessChannelMode(QProcess::ForwardedChannels);
        real.start(qEnvironmentVariable(realYtDlpVariable), arguments.mid(1));
        return real.waitForFinished(-1) && real.exitStatus() == QProcess::NormalExit ? real.exitCode() : 1;
    }
    QStringList words{shellQuoted(qEnvironmentVariable(realYtDlpVariable))};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i - 1) == u"--output")
            words += shellQuoted(qEnvironmentVariable(aloneFolderVariable) + u'/' + QFileInfo(arguments.at(i)).fileName());
        else
            words += shellQuoted(arguments.at(i));
    }
    QFile file(qEnvironmentVariable(recordVariable));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    file.write(words.join(u' ').toUtf8() + '\n');
    return 0;
}

// The CPU time the whole machine has spent busy, in clock ticks, as bench/run counts it from
// /proc/stat: yt-dlp and FFmpeg are still running when a stage ends, so their own times cannot
// be had yet. "-" where there is no /proc.
QByteArray machineBusyTicks()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("-");
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    qint64 busy = 0;
    for (const int i : {1, 2, 3, 6, 7, 8}) // user nice system irq softirq steal
        busy += fields.value(i).toLongLong();
    return QByteArray::number(busy);
}

// Writes "milliseconds stage busy-ticks" at the start, at each change of stage and at the end.
class PhaseLog
{
public:
    explicit PhaseLog(const QString &path)
        : m_file(path)
    {
        if (!path.isEmpty() && m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m_clock.start();
    }

    void enter(const QByteArray &phase)
    {
        if (!m_file.isOpen() || phase == m_last)
            return;
        m_last = phase;
        m_file.write(QByteArray::number(m_clock.elapsed()) + ' ' + phase + ' ' + machineBusyTicks() + '\n');
        m_file.flush();
    }

private:
    QFile m_file;
    QElapsedTimer m_clock;
    QByteArray m_last;
};

// Runs one fetch to its end; returns the saved file, or nothing and the reason in error.
QString fetch(const ToolPaths &tools, const QString &road, const QString &url, const QString &folder, QString *error)
{
    SilentMessages messages;
    DownloadManager request(messages, [tools] { return tools; });
    PhaseLog phases(qEnvironmentVariable(phasesVariable));
    QObject::connect(&request, &DownloadManager::progress, &request, [&phases](MediaFetch::Stage stage, int) {
        phases.enter(QMetaEnum::fromType<MediaFetch::Stage>().valueToKey(int(stage)));
    });
    QObject::connect(&request, &DownloadManager::finished, &request, [&phases] { phases.enter("Finished"); });
    QObject::connect(&request, &DownloadManager::finished, qApp, &QCoreApplication::quit);
    phases.enter("Start");
    request.download(url, road, folder);
    QCoreApplication::exec();
    *error = messages.error;
    return messages.saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (qEnvironmentVariableIsSet(recordVariable))
        return recordArguments(arguments);

    const bool printCommand = arguments.value(1) == u"--command";
    if (printCommand)
        arguments.removeAt(1);
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: bench_fetch [--command] mp3|wav|mp4 URL FOLDER\n");
        return 2;
    }
    const QString road = arguments.at(1);
    const QString url = arguments.at(2);
    const QString folder = arguments.at(3);
    ToolPaths tools = ToolPaths::locate();
    if (qEnvironmentVariableIsSet(ytDlpVariable))
        tools.ytDlp = qEnvironmentVariable(ytDlpVariable);

    if (printCommand) {
        // The arguments are taken from a real request with this program in yt-dlp's place, so
        // they are exactly what the program passes, not a copy of how it builds them.
        if (tools.ytDlp.isEmpty()) {
            std::fprintf(stderr, "bench_fetch: yt-dlp was not found\n");
            return 1;
        }
        QTemporaryFile record;
        if (!record.open()) {
            std::fprintf(stderr, "bench_fetch: cannot make a temporary file\n");
            return 1;
        }
        record.close();
        qputenv(realYtDlpVariable, tools.ytDlp.toLocal8Bit());
        qputenv(recordVariable, record.fileName().toLocal8Bit());
        qputenv(aloneFolderVariable, QDir(folder).absoluteFilePath(QStringLiteral(".clipwarden-alone")).toLocal8Bit());
        tools.ytDlp = QCoreApplication::applicationFilePath();
        QString expected; // the stand-in saves no file
        fetch(tools, road, url, folder, &expected);
        const QByteArray command = record.open() ? record.readAll() : QByteArray();
        if (command.isEmpty()) {
            std::fprintf(stderr, "bench_fetch: the request started no yt-dlp\n");
            return 1;
        }
        std::fputs(command.constData(), stdout);
        return 0;
    }

    QString error;
    const QString saved = fetch(tools, road, url, folder, &error);
    if (saved.isEmpty()) {
        std::fprintf(stderr, "bench_fetch: %s\n", qUtf8Printable(error));
        return 1;
    }
    std::printf("%s\n", qUtf8Printable(saved));
    return 0;
}
