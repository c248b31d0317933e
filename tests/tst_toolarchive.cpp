/*
 * Tests ToolArchive's two ways of unpacking: unpackAll, which lays a whole archive out under a
 * destination folder, and unpackOne, which takes one named program out of a zip or gzip-compressed
 * tar archive. Each test builds an archive with ZipFixtures from a list of entries, writes it into
 * a temporary folder and unpacks it with a one-megabyte limit. It then checks the start of the
 * failure reason and, through outside(), that nothing appeared beyond the destination. Data-driven
 * rows cover paths and links that reach out, special files, duplicates and oversized content;
 * other tests cover the entry-count limit and a stop flag set before the call.
 */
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

// The size limit passed to every unpacking call, 1,048,576 bytes; the oversized row holds one byte
// more, and the expected reason words it as "1 MB".
constexpr qint64 limit = 1024 * 1024;

// Everything below root that is not below root/inside: where nothing may ever be written.
QStringList outside(const QString &root, const QString &inside)
{
    QStringList found;
    // Hidden and system entries are listed too, so nothing left behind escapes the count; without
    // FollowSymlinks a link to a folder is listed but not entered, so the walk stays under root.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Paths are relative to root: with inside "staging/out", "staging/out/tool" is skipped
        // while "staging" and "tool.zip" are kept.
        const QString path = QDir(root).relativeFilePath(it.next());
        // The exact match drops inside itself; the added slash keeps a sibling such as
        // "staging/outer" from passing as part of "staging/out".
        if (path != inside && !path.startsWith(inside + u'/'))
            found += path;
    }
    // Sorting makes the comparison independent of the order the directory is listed in.
    found.sort();
    return found;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // A marker in place of an empty array, so a file that cannot be opened shows as such in a
    // failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeArchive(const QString &path, const QByteArray &zip)
{
    QFile file(path);
    // On failure QVERIFY returns from this helper only; the failure is recorded, but the calling
    // test goes on to its next line.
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
    void refusesAHardLinkThatGivesASize();
    void refusesTooManyEntries();
    void stopEndsUnpackingBeforeTheNextEntry();
};

void TestToolArchive::unpacksFilesFoldersAndSafeLinks()
{
#ifdef Q_OS_WIN
    // The skip message carries the reason; the rest of the test relies on links and Unix
    // permission bits.
    QSKIP("links in a zip cannot be unpacked on Windows (the releases fetched there hold none)");
#endif
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("tool.zip"));
    // Covers a set-user-ID mode (04755), a folder spelled with a leading "./", a relative link
    // beside its target, and a link "up" whose "../../tool" climbs from _internal/lib back to
    // out/tool, still inside the destination.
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
    // The link is kept as a link and resolves to the file beside it, not to a copy.
    QCOMPARE(QFileInfo(out + QStringLiteral("/_internal/lib/libx.so")).symLinkTarget(),
             out + QStringLiteral("/_internal/lib/libx.so.1"));
    // Reading through "up" reaches the top-level tool, showing that a climbing link is accepted
    // while it ends inside.
    QCOMPARE(read(out + QStringLiteral("/_internal/lib/up")), QByteArray("#!/bin/sh\n"));
    QVERIFY(QFileInfo(out + QStringLiteral("/_internal/data/empty.txt")).isFile());

    // Executable bits are kept; set-user-ID and write for others are not.
    const QFileInfo tool(out + QStringLiteral("/tool"));
    QVERIFY(tool.isExecutable());
    // The 0666 mode given to libx.so.1 and the tool's mode both lose write for others.
    QCOMPARE(tool.permissions() & QFile::WriteOther, QFile::Permissions());
    QCOMPARE(QFileInfo(out + QStringLiteral("/_internal/lib/libx.so.1")).permissions() & (QFile::ExeOwner | QFile::WriteOther),
             QFile::Permissions());
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), tool.filePath()});
    QVERIFY(stat.waitForFinished());
    // stat prints the octal mode: had set-user-ID been kept this would read "4755", not "755".
    QCOMPARE(stat.readAllStandardOutput().trimmed(), QByteArray("755"));
}

void TestToolArchive::refusesWhatCouldReachOutside_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("expected");

    const Entry tool{QStringLiteral("tool"), "#!/bin/sh\n", Kind::File, 0755};
    // The rows match only this part of the reason, so its wording around the entry name may vary.
    const QString unsafe = QStringLiteral("which could reach outside the folder");
    // An archive whose harm lies past a link that is itself harmless. Windows cannot make the
    // link, and refuses the archive there already.
#ifdef Q_OS_WIN
    const QString unsafeAfterALink = QStringLiteral("Unpacking the link");
#else
    // Off Windows the harmless link "here" is made first, and the harm is found in the entry after
    // it.
    const QString unsafeAfterALink = unsafe;
#endif

    QTest::newRow("absolute path") << QList<Entry>{tool, {QStringLiteral("/tmp/escaped"), "x"}} << unsafe;
    QTest::newRow("leading ..") << QList<Entry>{tool, {QStringLiteral("../escaped"), "x"}} << unsafe;
    QTest::newRow(".. in the middle") << QList<Entry>{tool, {QStringLiteral("a/../../escaped"), "x"}} << unsafe;
    QTest::newRow(".. as a folder") << QList<Entry>{tool, {QStringLiteral("../d/"), {}, Kind::Folder, 0755}} << unsafe;
    QTest::newRow("Windows separators") << QList<Entry>{tool, {QStringLiteral("a\\..\\..\\escaped"), "x"}} << unsafe;
    // A drive-relative name with no separator, which has no ".." in it to catch.
    QTest::newRow("drive letter") << QList<Entry>{tool, {QStringLiteral("C:escaped"), "x"}} << unsafe;
    QTest::newRow("link to an absolute path")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("/etc")}} << unsafe;
    QTest::newRow("link with Windows separators")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("..\\..\\x")}} << unsafe;
    QTest::newRow("link to a drive")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("C:x")}} << unsafe;
    QTest::newRow("link climbing out")
        << QList<Entry>{tool, {QStringLiteral("a/l"), {}, Kind::Link, 0777, QStringLiteral("../../x")}} << unsafe;
    // "here" points at the destination, so "here/.." climbs out of it although the text "here/.."
    // alone looks as if it stays inside.
    QTest::newRow("link climbing after a name")
        << QList<Entry>{tool, {QStringLiteral("here"), {}, Kind::Link, 0777, QStringLiteral(".")},
                        {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("here/..")}}
        << unsafeAfterALink;
    // An empty target is refused with the same reason as a target that reaches out.
    QTest::newRow("empty link") << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QString()}} << unsafe;
    // "d/l" climbs one step from "d", which is the destination itself.
    QTest::newRow("link made through a link")
        << QList<Entry>{tool, {QStringLiteral("d"), {}, Kind::Link, 0777, QStringLiteral(".")},
                        {QStringLiteral("d/l"), {}, Kind::Link, 0777, QStringLiteral("../escaped")}}
        << unsafeAfterALink;
    // A second entry named "l" would be written through the link already made under that name, so
    // it is refused.
    QTest::newRow("file onto a link")
        << QList<Entry>{tool, {QStringLiteral("l"), {}, Kind::Link, 0777, QStringLiteral("tool")}, {QStringLiteral("l"), "x"}}
        << unsafeAfterALink;
    // Two plain entries of one name are refused with a reason that quotes the name.
    QTest::newRow("the same file twice") << QList<Entry>{tool, tool} << QStringLiteral("holds \"tool\" twice");
    // Nothing but files, folders and links is made, whatever the archive says an entry is.
    const QString notAFile = QStringLiteral("which is neither a file, a folder nor a link");
    QTest::newRow("a pipe") << QList<Entry>{tool, {QStringLiteral("pipe"), {}, Kind::Fifo, 0644}} << notAFile;
    QTest::newRow("a character device") << QList<Entry>{tool, {QStringLiteral("tty"), {}, Kind::CharDevice, 0644}} << notAFile;
    QTest::newRow("a block device") << QList<Entry>{tool, {QStringLiteral("disk"), {}, Kind::BlockDevice, 0644}} << notAFile;
    QTest::newRow("a socket") << QList<Entry>{tool, {QStringLiteral("socket"), {}, Kind::Socket, 0644}} << notAFile;
    // Zeros compress to little, so it is the unpacked size, limit + 1 bytes, that is refused, not
    // the archive's size.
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
    // Only "staging" is made: unpackAll must make "staging/out" itself, and outside() then expects
    // "staging" and "tool.zip" and nothing more.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("staging"))));

    const QString failure = reasonOf(ToolArchive::unpackAll(archive, dir.filePath(QStringLiteral("staging/out")), limit));
    QVERIFY2(failure.contains(expected), qPrintable(failure));
    // What was partly unpacked inside staging/out before the refusal is not checked, only that
    // nothing landed beside it.
    QCOMPARE(outside(dir.path(), QStringLiteral("staging/out")), (QStringList{QStringLiteral("staging"), QStringLiteral("tool.zip")}));
    // The absolute-path row names this path; it must not exist afterwards.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped")));
}

void TestToolArchive::unpacksOneProgram_data()
{
    QTest::addColumn<bool>("tar");             // a gzip-compressed tar archive, else a zip archive
    QTest::addColumn<QList<Entry>>("entries"); // none: the file is no archive at all
    QTest::addColumn<QString>("expected");     // empty: deno is unpacked

    const Entry deno{QStringLiteral("deno"), "#!/bin/sh\necho deno\n", Kind::File, 0755};
    const Entry other{QStringLiteral("other"), "#!/bin/sh\necho other\n", Kind::File, 0755};
    const QString notPlain = QStringLiteral("The archive's deno is not a plain file.");
    // Every case runs once for a zip archive and once for a gzip-compressed tar archive.
    for (const bool tar : {false, true}) {
        const char *kind = tar ? "tar.gz" : "zip";
        QTest::addRow("%s: alone", kind) << tar << QList<Entry>{deno} << QString();
        // Only the entry named exactly "deno" is taken, so the unsafe "../README" and the
        // "sub/deno" beside it are passed over without failing.
        QTest::addRow("%s: among others, some unsafe", kind)
            << tar << QList<Entry>{{QStringLiteral("../README"), "x"}, {QStringLiteral("sub/deno"), "y"}, deno} << QString();
        QTest::addRow("%s: missing", kind) << tar << QList<Entry>{{QStringLiteral("sub/deno"), "y"}}
                                           << QStringLiteral("The archive holds no deno.");
        // Only the name as it stands is the program's.
        QTest::addRow("%s: another spelling of its name", kind)
            << tar << QList<Entry>{{QStringLiteral("./deno"), "y", Kind::File, 0755}} << QStringLiteral("The archive holds no deno.");
        QTest::addRow("%s: a link", kind) << tar << QList<Entry>{{QStringLiteral("deno"), {}, Kind::Link, 0777, QStringLiteral("/bin/sh")}}
                                          << notPlain;
        QTest::addRow("%s: a pipe", kind) << tar << QList<Entry>{{QStringLiteral("deno"), {}, Kind::Fifo, 0755}} << notPlain;
        // No entries makes writeArchive receive plain text in place of an archive (see the choice
        // below).
        QTest::addRow("%s: not an archive", kind) << tar << QList<Entry>{} << QStringLiteral("The archive could not be read");
    }
    // Wherever it led, a hard link would take another file's content for the program's.
    QTest::addRow("tar.gz: a hard link") << true << QList<Entry>{other, {QStringLiteral("deno"), {}, Kind::HardLink, 0755, QStringLiteral("other")}}
                                         << notPlain;
}

void TestToolArchive::unpacksOneProgram()
{
    QFETCH(bool, tar);
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString name = tar ? QStringLiteral("deno.tgz") : QStringLiteral("deno.zip");
    const QString archive = dir.filePath(name);
    writeArchive(archive, entries.isEmpty() ? QByteArray("This is not an archive.\n")
                          : tar             ? ZipFixtures::tarGz(entries)
                                            : ZipFixtures::zip(entries));
    // A name Windows takes for a program.
    const QString staged = executableFileName(QStringLiteral("staged-deno"));
    const QString program = dir.filePath(staged);
    const ToolArchive::Format format = tar ? ToolArchive::Format::TarGzip : ToolArchive::Format::Zip;
    // Only the first expected.size() characters are compared: an empty expected matches any
    // reason, so success is proven by the checks that follow, not by this line.
    QCOMPARE(reasonOf(ToolArchive::unpackOne(archive, format, QStringLiteral("deno"), program, limit)).left(expected.size()), expected);
    if (expected.isEmpty()) {
        QCOMPARE(read(program), QByteArray("#!/bin/sh\necho deno\n"));
        QVERIFY(QFileInfo(program).isExecutable());
        // Beside the archive only the unpacked program exists; no temporary file is left next to
        // it.
        QCOMPARE(outside(dir.path(), staged), QStringList{name});
    } else {
        // A refused archive leaves no program, partial or whole, at the destination.
        QVERIFY(!QFileInfo::exists(program));
    }
}

void TestToolArchive::refusesAHardLinkThatGivesASize()
{
    // Some tar programs give a hard link a size (here "deno", 21 bytes, to "other"); libarchive
    // then reads it as a plain file that is a hard link. libarchive writes no such entry, so the
    // archive is kept here as made by Python's tarfile module.
    const QByteArray archiveBytes = QByteArray::fromBase64(
        "H4sIAAAAAAACA+3UPQ6DMAyGYc+cIlUPgIMUOE8LkdIFS/zcn5SlEjuIKu+z2PLixZ9tSXGSc2nWhbDX7FhVm/Dr93mn3otTucA6L68pr5QyPR/1+"
        "zPWc6pin8zZ9xwqQSmGOJrcL/9tq+K8XfCcyD/5BwAAAAAAAAAAAAAA+GMbpPcEpAAoAAA=");
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("deno.tgz"));
    writeArchive(archive, archiveBytes);
    // The destination bears the entry's own name, so nothing but the refusal keeps it from
    // existing afterwards.
    const QString program = dir.filePath(QStringLiteral("deno"));
    QCOMPARE(reasonOf(ToolArchive::unpackOne(archive, ToolArchive::Format::TarGzip, QStringLiteral("deno"), program, limit)),
             QStringLiteral("The archive's deno is not a plain file."));
    QVERIFY(!QFileInfo::exists(program));
}

void TestToolArchive::refusesTooManyEntries()
{
    // Empty files keep the archive small and quick to read.
    QList<Entry> entries;
    // From 0 to 20000 inclusive: 20001 entries, one more than the limit of 20000.
    for (int i = 0; i <= 20000; ++i)
        entries += Entry{QStringLiteral("f%1").arg(i), {}};
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("many.zip"));
    writeArchive(archive, ZipFixtures::zip(entries));
    // The number is formatted with the current locale, as "20,000" in English, so the expected
    // text matches the reason's formatting in any locale.
    const QString expected = QStringLiteral("The archive holds more than %1 entries").arg(QLocale().toString(20000));

    const QString all = reasonOf(ToolArchive::unpackAll(archive, dir.filePath(QStringLiteral("out")), limit));
    QVERIFY2(all.startsWith(expected), qPrintable(all));
    // Nor is one entry looked for past the limit.
    const QString one = reasonOf(ToolArchive::unpackOne(archive, ToolArchive::Format::Zip, QStringLiteral("f20000"),
                                                        dir.filePath(QStringLiteral("one")), limit));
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
    // The flag is already set before each call, so both calls stop before unpacking the first
    // entry.
    const std::atomic_bool stop = true;
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(!ToolArchive::unpackAll(archive, out, limit, &stop));
    // Even the folder entries "a/" and "b/c/" were not made.
    QVERIFY(QDir(out).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QVERIFY(!ToolArchive::unpackOne(archive, ToolArchive::Format::Zip, QStringLiteral("deno"), dir.filePath(QStringLiteral("deno")),
                                    limit, &stop));
    // Only the archive lies outside "out": unpackOne left no "deno" in the folder.
    QCOMPARE(outside(dir.path(), QStringLiteral("out")), QStringList{QStringLiteral("tool.zip")});
}

QTEST_GUILESS_MAIN(TestToolArchive)
#include "tst_toolarchive.moc"
