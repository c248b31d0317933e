#include <atomic>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "folders.h"
#include "toolarchive.h"
#include "toolpaths.h"
#include "zipfixtures.h"

using ZipFixtures::Entry;
using Kind = ZipFixtures::Entry::Kind;

namespace {

constexpr qint64 limit = 1024 * 1024;

// Everything below root that is not below root/inside: where nothing may ever be written.
QStringList outside(const QString &root, const QString &inside)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (path != inside && !path.startsWith(inside + u'/'))
            found += path;
    }
    found.sort();
    return found;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeArchive(const QString &path, const QByteArray &zip)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(zip);
}

} // namespace

class TestToolArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unpacksFilesFoldersAndSafeLinks();
    void refusesWhatCouldReachOutside_data();
    void refusesWhatCouldReachOutside();
    void unpacksOneProgram_data();
    void unpacksOneProgram();
    void refusesTooManyEntries();
    void stopEndsUnpackingBeforeTheNextEntry();
};

void TestToolArchive::unpacksFilesFoldersAndSafeLinks()
{
#ifdef Q_OS_WIN
    QSKIP("links in a zip cannot be unpacked on Windows (the releases fetched there hold none)");
#endif
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("tool.zip"));
    writeArchive(archive, ZipFixtures::zip({
                              {QStringLiteral("tool"), "#!/bin/sh\n", Kind::File, 04755},
                              {QStringLiteral("./_internal/"), {}, Kind::Folder, 0755},
                              {QStringLiteral("_internal/lib/libx.so.1"), "library", Kind::File, 0666},
                              {QStringLiteral("_internal/lib/libx.so"), {}, Kind::Link, 0777, QStringLiteral("libx.so.1")},
                              {QStringLiteral("_internal/lib/up"), {}, Kind::Link, 0777, QStringLiteral("../../tool")},
                              {QStringLiteral("_internal/data/empty.txt"), {}},
                          }));
    const QString out = dir.filePath(QStringLiteral("out"));
    const Result<> unpacked = ToolArchive::unpackAll(archive, out, limit);
    QVERIFY2(unpacked, qPrintable(reasonOf(unpacked)));

    QCOMPARE(read(out + QStringLiteral("/tool")), QByteArray("#!/bin/sh\n"));
    QCOMPARE(read(out + QStringLiteral("/_internal/lib/libx.so")), QByteArray("library"));
    QCOMPARE(QFileInfo(out + QStringLiteral("/_internal/lib/libx.so")).symLinkTarget(),
             out + QStringLiteral("/_internal/lib/libx.so.1"));
    QCOMPARE(read(out + QStringLiteral("/_internal/lib/up")), QByteArray("#!/bin/sh\n"));
    QVERIFY(QFileInfo(out + QStringLiteral("/_internal/data/empty.txt")).isFile());

    // Executable bits are kept; set-user-ID and write for others are not.
    const QFileInfo tool(out + QStringLiteral("/tool"));
    QVERIFY(tool.isExecutable());
    QCOMPARE(tool.permissions() & QFile::WriteOther, QFile::Permissions());
    QCOMPARE(QFileInfo(out + QStringLiteral("/_internal/lib/libx.so.1")).permissions() & (QFile::ExeOwner | QFile::WriteOther),
             QFile::Permissions());
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), tool.filePath()});
    QVERIFY(stat.waitForFinished());
    QCOMPARE(stat.readAllStandardOutput().trimmed(), QByteArray("755"));
}

void TestToolArchive::refusesWhatCouldReachOutside_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("expected");

    const Entry tool{QStringLiteral("tool"), "#!/bin/sh\n", Kind::File, 0755};
    const QString unsafe = QStringLiteral("which could reach outside the folder");
    // An archive whose harm lies past a link that is itself harmless. Windows cannot make the
    // link, and refuses the archive there already.
#ifdef Q_OS_WIN
    const QString unsafeAfterALink = QStringLiteral("Unpacking the link");
#else
    const QString unsafeAfterALink = unsafe;
#endif

    QTest::newRow("absolute path") << QList<Entry>{tool, {QStringLiteral("/tmp/escaped"), "x"}} << unsafe;
    QTest::newRow("leading ..") << QList<Entry>{tool, {QStringLiteral("../escaped"), "x"}} << unsafe;
    QTest::newRow(".. in the middle") << QList<Entry>{tool, {QStringLiteral("a/../../escaped"), "x"}} << unsafe;
    QTest::newRow(".. as a folder") << QList<Entry>{tool, {QStringLiteral("../d/"), {}, Kind::Folder, 0755}} << unsafe;
    QTest::newRow("Windows separators") << QList<Entry>{tool, {QStringLiteral("a\\..\\..\\escaped"), "x"}} << unsafe;
    QTest::newRow("drive letter") << QList<Entry>{tool, {QStringLiteral("C:escaped"), "x"}} << unsafe;
    QTest::newRow("link to an absolute path")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("/etc")}} << unsafe;
    QTest::newRow("link with Windows separators")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("..\\..\\x")}} << unsafe;
    QTest::newRow("link to a drive")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("C:x")}} << unsafe;
    QTest::newRow("link climbing out")
        << QList<Entry>{tool, {QStringLiteral("a/l"), {}, Kind::Link, 0777, QStringLiteral("../../x")}} << unsafe;
    QTest::newRow("link climbing after a name")
        << QList<Entry>{tool, {QStringLiteral("here"), {}, Kind::Link, 0777, QStringLiteral(".")},
                        {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("here/..")}}
        << unsafeAfterALink;
    QTest::newRow("empty link") << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QString()}} << unsafe;
    // "d/l" climbs one step from "d", which is the destination itself.
    QTest::newRow("link made through a link")
        << QList<Entry>{tool, {QStringLiteral("d"), {}, Kind::Link, 0777, QStringLiteral(".")},
                        {QStringLiteral("d/l"), {}, Kind::Link, 0777, QStringLiteral("../escaped")}}
        << unsafeAfterALink;
    QTest::newRow("file onto a link")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("tool")}, {QStringLiteral("l"), "x"}}
        << unsafeAfterALink;
    QTest::newRow("the same file twice") << QList<Entry>{tool, tool} << QStringLiteral("holds \"tool\" twice");
    // Nothing but files, folders and links is made, whatever the archive says an entry is.
    const QString notAFile = QStringLiteral("which is neither a file, a folder nor a link");
    QTest::newRow("a pipe") << QList<Entry>{tool, {QStringLiteral("pipe"), {}, Kind::Fifo, 0644}} << notAFile;
    QTest::newRow("a character device") << QList<Entry>{tool, {QStringLiteral("tty"), {}, Kind::CharDevice, 0644}} << notAFile;
    QTest::newRow("a block device") << QList<Entry>{tool, {QStringLiteral("disk"), {}, Kind::BlockDevice, 0644}} << notAFile;
    QTest::newRow("a socket") << QList<Entry>{tool, {QStringLiteral("socket"), {}, Kind::Socket, 0644}} << notAFile;
    QTest::newRow("too large when unpacked")
        << QList<Entry>{tool, {QStringLiteral("zeros"), QByteArray(limit + 1, '\0')}}
        << QStringLiteral("unpacks to more than 1 MB");
}

void TestToolArchive::refusesWhatCouldReachOutside()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("tool.zip"));
    writeArchive(archive, ZipFixtures::zip(entries));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("staging"))));

    const QString failure = reasonOf(ToolArchive::unpackAll(archive, dir.filePath(QStringLiteral("staging/out")), limit));
    QVERIFY2(failure.contains(expected), qPrintable(failure));
    QCOMPARE(outside(dir.path(), QStringLiteral("staging/out")), (QStringList{QStringLiteral("staging"), QStringLiteral("tool.zip")}));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped")));
}

void TestToolArchive::unpacksOneProgram_data()
{
    QTest::addColumn<QList<Entry>>("entries"); // none: the file is not a zip archive at all
    QTest::addColumn<QString>("expected");     // empty: deno is unpacked

    const Entry deno{QStringLiteral("deno"), "#!/bin/sh\necho deno\n", Kind::File, 0755};
    QTest::newRow("alone") << QList<Entry>{deno} << QString();
    QTest::newRow("among others, some unsafe")
        << QList<Entry>{{QStringLiteral("../README"), "x"}, {QStringLiteral("sub/deno"), "y"}, deno} << QString();
    QTest::newRow("missing") << QList<Entry>{{QStringLiteral("sub/deno"), "y"}} << QStringLiteral("The archive holds no deno.");
    QTest::newRow("a link") << QList<Entry>{{QStringLiteral("deno"), {}, Kind::Link, 0777, QStringLiteral("/bin/sh")}}
                            << QStringLiteral("The archive's deno is not a plain file.");
    QTest::newRow("a pipe") << QList<Entry>{{QStringLiteral("deno"), {}, Kind::Fifo, 0755}}
                            << QStringLiteral("The archive's deno is not a plain file.");
    QTest::newRow("not a zip") << QList<Entry>{} << QStringLiteral("The archive could not be read");
}

void TestToolArchive::unpacksOneProgram()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("deno.zip"));
    writeArchive(archive, entries.isEmpty() ? QByteArray("This is not a zip archive.\n") : ZipFixtures::zip(entries));
    // A name Windows takes for a program.
    const QString staged = executableFileName(QStringLiteral("staged-deno"));
    const QString program = dir.filePath(staged);
    QCOMPARE(reasonOf(ToolArchive::unpackOne(archive, QStringLiteral("deno"), program, limit)).left(expected.size()), expected);
    if (expected.isEmpty()) {
        QCOMPARE(read(program), QByteArray("#!/bin/sh\necho deno\n"));
        QVERIFY(QFileInfo(program).isExecutable());
        QCOMPARE(outside(dir.path(), staged), QStringList{QStringLiteral("deno.zip")});
    }
}

void TestToolArchive::refusesTooManyEntries()
{
    // Empty files keep the archive small and quick to read.
    QList<Entry> entries;
    for (int i = 0; i <= 20000; ++i)
        entries += Entry{QStringLiteral("f%1").arg(i), {}};
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("many.zip"));
    writeArchive(archive, ZipFixtures::zip(entries));
    const QString expected = QStringLiteral("The archive holds more than %1 entries").arg(QLocale().toString(20000));

    const QString all = reasonOf(ToolArchive::unpackAll(archive, dir.filePath(QStringLiteral("out")), limit));
    QVERIFY2(all.startsWith(expected), qPrintable(all));
    // Nor is one entry looked for past the limit.
    const QString one = reasonOf(ToolArchive::unpackOne(archive, QStringLiteral("f20000"), dir.filePath(QStringLiteral("one")), limit));
    QVERIFY2(one.startsWith(expected), qPrintable(one));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("one"))));
}

void TestToolArchive::stopEndsUnpackingBeforeTheNextEntry()
{
    // Folders cost no block of data: only the check between entries stops them.
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("tool.zip"));
    writeArchive(archive, ZipFixtures::zip({{QStringLiteral("a/"), {}, Kind::Folder, 0755},
                                            {QStringLiteral("b/c/"), {}, Kind::Folder, 0755},
                                            {QStringLiteral("deno"), "#!/bin/sh\n", Kind::File, 0755}}));
    const std::atomic_bool stop = true;
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(!ToolArchive::unpackAll(archive, out, limit, &stop));
    QVERIFY(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QVERIFY(!ToolArchive::unpackOne(archive, QStringLiteral("deno"), dir.filePath(QStringLiteral("deno")), limit, &stop));
    QCOMPARE(outside(dir.path(), QStringLiteral("out")), QStringList{QStringLiteral("tool.zip")});
}

QTEST_GUILESS_MAIN(TestToolArchive)
#include "tst_toolarchive.moc"
