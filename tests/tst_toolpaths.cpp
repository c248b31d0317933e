/*
 * Checks how ToolPaths picks yt-dlp and Deno, and how Deno's version text is read. Each lookup row
 * builds tool folders "a" and "b" and a PATH folder "bin" inside a temporary folder, and points
 * PATH at "bin" through PathOverride. It then compares ToolPaths::locateIn with the files the row
 * names. One test hands the found paths to a MediaFetch to see which Deno the started yt-dlp gets.
 * The version rows feed text to DenoVersion::parse and isUsable.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "denoversion.h"
#include "toolpaths.h"
#include "mediafetch.h"
#include "zipfixtures.h"

namespace {

// Creates the parent folders, then writes script. When executable is set, it adds the owner's
// execute bit to whatever permissions the new file got. Elsewhere than Windows, a file that must
// not run is the same file without that bit.
void writeProgram(const QString &path, const QByteArray &script, bool executable = true)
{
#ifdef Q_OS_WIN
    // A file is a program by its name on Windows; a folder in its place is the nearest thing to
    // one that cannot run.
    if (!executable) {
        QVERIFY(QDir().mkpath(path));
        return;
    }
#endif
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    // Only the owner's bit is added, which is enough for the test's own user to run the file.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// PATH is this test's own folder while a test runs, so that the system's programs stay out.
class PathOverride
{
public:
    // Keeps the old PATH bytes before replacing them. The destructor writes them back, so PATH is
    // restored when the object leaves scope, including when a QVERIFY or QCOMPARE returns from the
    // test early.
    explicit PathOverride(const QString &path)
        : m_saved(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(path));
    }
    ~PathOverride() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

class TestToolPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookupOrder_data();
    void lookupOrder();
    void ytDlpFindsTheToolFoldersDenoFirst();
    void denoVersions_data();
    void denoVersions();
};

void TestToolPaths::lookupOrder_data()
{
    // Files relative to a temporary folder holding the tool folders "a" and "b" and the PATH
    // folder "bin"; a leading '-' marks a file that is not executable. The platform's names
    // stand for "{release}" (yt-dlp_linux/yt-dlp_linux, yt-dlp_win/yt-dlp.exe), "{yt-dlp}" and
    // "{deno}" (with ".exe" on Windows).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("ytDlp");
    QTest::addColumn<QString>("deno");

    // Within one folder the fetched release wins over a plain yt-dlp, and folder "a" wins over
    // "bin". This row has no Deno anywhere, so its expected Deno is empty.
    QTest::newRow("fetched release before one placed by hand")
        << QStringList{"a/{yt-dlp}", "a/{release}", "bin/{yt-dlp}"} << "a/{release}" << "";
    QTest::newRow("first folder before the second")
        << QStringList{"a/{yt-dlp}", "b/{release}", "a/{deno}", "b/{deno}"} << "a/{yt-dlp}" << "a/{deno}";
    QTest::newRow("second folder before PATH")
        << QStringList{"b/{release}", "bin/{yt-dlp}", "b/{deno}", "bin/{deno}"} << "b/{release}"
        << "b/{deno}";
    QTest::newRow("PATH last") << QStringList{"bin/{yt-dlp}", "bin/{deno}"} << "bin/{yt-dlp}" << "bin/{deno}";
    // The non-executable files in "a" are still created; only the missing execute bit makes the
    // lookup go on to "b".
    QTest::newRow("not executable is passed over")
        << QStringList{"-a/{release}", "-a/{deno}", "b/{yt-dlp}", "b/{deno}"} << "b/{yt-dlp}" << "b/{deno}";
    // No files at all: both tools must come back as a null QString.
    QTest::newRow("nothing anywhere") << QStringList{} << "" << "";
}

void TestToolPaths::lookupOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QString, ytDlp);
    QFETCH(QString, deno);

    // Replaces the brace tokens with this platform's file names. The parameter is taken by value,
    // so replace changes the lambda's copy and that copy is what it returns.
    const auto named = [](QString path) {
        return path.replace(QStringLiteral("{release}"), ytDlpReleaseProgram())
            .replace(QStringLiteral("{yt-dlp}"), executableFileName(QStringLiteral("yt-dlp")))
            .replace(QStringLiteral("{deno}"), denoProgram());
    };
    for (QString &file : files)
        file = named(file);
    ytDlp = named(ytDlp);
    deno = named(deno);

    QTemporaryDir dir;
    const QDir root(dir.path());
    // "bin" is made even in rows that put nothing there, so PATH always names an existing folder.
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    // The loop takes each name by value, so the leading '-' can be cut from the copy while files
    // stays as it was.
    for (QString file : std::as_const(files)) {
        const bool executable = !file.startsWith(u'-');
        if (!executable)
            file.remove(0, 1);
        writeProgram(root.filePath(file), "#!/bin/sh\n", executable);
    }
    // Set after the files exist and before locateIn, so the lookup sees only "bin" on PATH; the
    // old PATH returns when the test ends.
    const PathOverride path(root.filePath(QStringLiteral("bin")));

    // Expected names are relative to root, and an empty one means the field must be a null
    // QString.
    const ToolPaths tools = ToolPaths::locateIn({root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("b"))});
    QCOMPARE(tools.ytDlp, ytDlp.isEmpty() ? QString() : root.filePath(ytDlp));
    QCOMPARE(tools.deno, deno.isEmpty() ? QString() : root.filePath(deno));
    // ffmpegDir does not come from the tool folders: every row expects "_internal" under the
    // current working folder.
    QCOMPARE(tools.ffmpegDir, QDir::current().absoluteFilePath(QStringLiteral("_internal")));
}

void TestToolPaths::ytDlpFindsTheToolFoldersDenoFirst()
{
    // Through the whole fetch: the stand-in yt-dlp fails, telling which deno it would run.
    QTemporaryDir dir;
    const QDir root(dir.path());
    // Folder "a" is never created. yt-dlp, Deno, ffmpeg and ffprobe sit only in "b", while a
    // second Deno in "bin" on PATH competes with the one in "b".
    writeProgram(root.filePath(QStringLiteral("b/") + ytDlpReleaseProgram()),
                 ZipFixtures::toolProgram(QStringLiteral("2099.01.01"), ZipFixtures::ToolBehaviour::FailsNamingDeno));
    writeProgram(root.filePath(QStringLiteral("b/") + denoProgram()), "#!/bin/sh\n");
    writeProgram(root.filePath(QStringLiteral("bin/") + denoProgram()), "#!/bin/sh\n");
    // The video road asks for FFmpeg before it starts yt-dlp; these are never run.
    for (const QString name : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")})
        writeProgram(root.filePath(QStringLiteral("b/") + executableFileName(name)), "#!/bin/sh\n");
    const PathOverride path(root.filePath(QStringLiteral("bin")));

    const ToolPaths tools = ToolPaths::locateIn({root.filePath(QStringLiteral("a")), root.filePath(QStringLiteral("b"))});
    // The outcome rests on the program written into "b" failing with text that names its Deno, not
    // on the address.
    MediaFetch fetch(tools, QStringLiteral("http://127.0.0.1:9/video"), root.filePath(QStringLiteral("out")),
                         QStringLiteral("mp4"));
    QSignalSpy finished(&fetch, &MediaFetch::finished);
    fetch.start();
    // The spy exists before start, so a finish that comes quickly is still counted; the wait is up
    // to ten seconds.
    QVERIFY(finished.wait(10000));
    QVERIFY2(!fetch.result().succeeded(), "the stand-in yt-dlp cannot succeed");
    // Separators are normalized so the compare also holds where the program prints backslashes.
    // The expected Deno is the one in "b", not the one on PATH.
    QCOMPARE(QDir::fromNativeSeparators(fetch.result().errorText), QStringLiteral("deno is ") + root.filePath(QStringLiteral("b/") + denoProgram()));
}

void TestToolPaths::denoVersions_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("version"); // empty: no version read
    QTest::addColumn<bool>("usable");

    // These rows fix the reading rules: the version is read from the first line that begins with
    // "deno " followed by exactly three dot-separated numbers. A suffix after the third number is
    // dropped, as "2.4.0-rc.1" and "2.5.0+0a1b2c3" show.
    QTest::newRow("current") << "deno 2.9.6 (stable, release, x86_64-unknown-linux-gnu)\nv8 14.0.365.5\ntypescript 5.9.2\n"
                             << "2.9.6" << true;
    QTest::newRow("the first usable") << "deno 2.3.0 (stable, release, x86_64-pc-windows-msvc)\r\nv8 13.5\r\n" << "2.3.0" << true;
    // 2.3.0 is the lowest usable version. 2.2.15 is refused although its last part is larger, so
    // the versions compare part by part as numbers, major first.
    QTest::newRow("just too old") << "deno 2.2.15 (stable, release, x86_64-unknown-linux-gnu)" << "2.2.15" << false;
    QTest::newRow("version 1") << "deno 1.46.3 (stable, release, x86_64-unknown-linux-gnu)" << "1.46.3" << false;
    // 2.10.0 counts as newer than 2.3.0, which a plain text comparison would get wrong.
    QTest::newRow("minor above 9") << "deno 2.10.0 (stable)" << "2.10.0" << true;
    QTest::newRow("release candidate") << "deno 2.4.0-rc.1 (release candidate)" << "2.4.0" << true;
    QTest::newRow("canary build") << "deno 2.5.0+0a1b2c3 (canary)" << "2.5.0" << true;
    QTest::newRow("not on the first line") << "warning: something\ndeno 2.5.1 (stable)" << "2.5.1" << true;
    // Text that is refused parses to nothing: another word in place of "deno", two or four
    // numbers, a trailing dot, or leading spaces.
    QTest::newRow("other program") << "denoland 2.5.0" << "" << false;
    QTest::newRow("two numbers") << "deno 2.5" << "" << false;
    QTest::newRow("number runs on") << "deno 2.5.0.1" << "" << false;
    QTest::newRow("dot at the end") << "deno 2.5.0." << "" << false;
    QTest::newRow("indented") << "  deno 2.5.0" << "" << false;
    QTest::newRow("nothing") << "" << "" << false;
}

void TestToolPaths::denoVersions()
{
    QFETCH(QString, output);
    QFETCH(QString, version);
    QFETCH(bool, usable);

    // parse yields something testable as bool and dereferenced for isUsable. Unreadable text
    // therefore gives an empty version and counts as unusable.
    const auto parsed = DenoVersion::parse(output);
    QCOMPARE(parsed ? parsed->toString() : QString(), version);
    QCOMPARE(parsed && DenoVersion::isUsable(*parsed), usable);
}

QTEST_GUILESS_MAIN(TestToolPaths)
#include "tst_toolpaths.moc"
