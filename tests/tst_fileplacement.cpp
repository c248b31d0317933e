/*
 * Tests how a video title becomes a file stem, how a stem is cut to fit a name limit counted in
 * UTF-8 bytes or UTF-16 units with a copy number kept, and how a finished file is moved into a
 * folder without replacing anything already there. Each test slot reads the rows its matching
 * _data slot adds. The move tests take the rename step as a function pointer carried through a
 * void* column. The refused-name test shares the file-scope acceptedCharacters with pickyRename
 * and sets it before each move.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "disklimits.h"
#include "fileplacement.h"
#include "folders.h"

using FilePlacement::NameMeasure;

namespace {

// Gives a marker instead of empty bytes when the file cannot be opened, so a missing file never
// compares equal to empty expected content.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFilePlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileStem_data();
    void fileStem();
    void fittedFileName_data();
    void fittedFileName();
    void moveNeverReplaces_data();
    void moveNeverReplaces();
    void portableStem_data();
    void portableStem();
    void refusedNamesGivePlainerOnes_data();
    void refusedNamesGivePlainerOnes();
    void namesLeaveRoomInThePath();
};

void TestFilePlacement::fileStem_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stem");

    QTest::newRow("plain") << "My Video" << "My Video";
    QTest::newRow("not ASCII, kept") << "Café Ñandú 日本 – $1 50%" << "Café Ñandú 日本 – $1 50%";
    // Characters that a file name cannot hold are swapped for look-alike characters rather than
    // dropped, so the title still reads the same.
    QTest::newRow("characters a name cannot hold")
        << "AC/DC: \"Live\" <1991> | a\\b * ?" << "AC⧸DC： ＂Live＂ ＜1991＞ ｜ a⧹b ＊ ？";
    // Each of \n, \r and \t becomes one space, hence two spaces between "two" and "three"; the
    // trailing control characters leave nothing.
    QTest::newRow("line breaks and control characters") << "one\ntwo\r\tthree\x01\x7f" << "one two  three";
    QTest::newRow("leading dots would hide it") << "..hidden" << "hidden";
    QTest::newRow("trailing dots and spaces") << "Title. . " << "Title";
    // Device names get a leading underscore, with or without an extension; "CONCERT" only begins
    // with one, so it is left alone.
    QTest::newRow("device name on Windows") << "con" << "_con";
    QTest::newRow("device name with extension") << "LPT1.txt" << "_LPT1.txt";
    QTest::newRow("not a device name") << "CONCERT" << "CONCERT";
    // When nothing remains after trimming, the stem falls back to "video".
    QTest::newRow("nothing left") << " . \n" << "video";
}

void TestFilePlacement::fileStem()
{
    QFETCH(QString, title);
    QFETCH(QString, stem);
    QCOMPARE(FilePlacement::fileStem(title), stem);
}

void TestFilePlacement::fittedFileName_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("measure");
    QTest::addColumn<QString>("expected");

    // The measure travels as an int column and is turned back into NameMeasure when the name is
    // fitted.
    const int bytes = int(NameMeasure::Utf8Bytes);
    const int units = int(NameMeasure::Utf16Units);
    // 99 Japanese characters: 297 bytes in UTF-8, 99 units in UTF-16.
    const QString japanese = QString(99, QChar(0x3042));
    // 84 characters fill 252 bytes; ".mp3" makes 256, so 83 remain.
    QTest::newRow("fits") << "Title" << 1 << bytes << "Title.mp3";
    // A number above 1 is added as " (n)" before the extension.
    QTest::newRow("second copy") << "Title" << 2 << bytes << "Title (2).mp3";
    QTest::newRow("long, UTF-8 bytes") << japanese << 1 << bytes << QString(83, QChar(0x3042)) + ".mp3";
    // " (12).mp3" takes 9 bytes, leaving 246, which is 82 characters of 3 bytes each: the cut
    // falls on the title, never on the number.
    QTest::newRow("long, number kept") << japanese << 12 << bytes << QString(82, QChar(0x3042)) + " (12).mp3";
    // The 99 units plus ".mp3" come to 103, so the whole title stays.
    QTest::newRow("same title, UTF-16 units") << japanese << 1 << units << japanese + ".mp3";
    // " (3).mp3" takes 8 units, leaving 247 for the stem.
    QTest::newRow("long, UTF-16 units") << QString(300, u'a') << 3 << units << QString(247, u'a') + " (3).mp3";
    // A character of two code points (e + combining acute) is never cut in half; 85 of them
    // would fill 255 bytes, one more than fits with ".mp3".
    const QString accented = QStringLiteral("e\u0301").repeated(100);
    QTest::newRow("combining marks") << accented << 1 << bytes << QStringLiteral("e\u0301").repeated(83) + ".mp3";
    // An emoji outside the BMP: four bytes, two UTF-16 units, never split.
    const QString emoji = QStringLiteral("\U0001F600").repeated(150);
    // 125 emoji take 250 units and ".mp3" brings that to 254; a 126th would need 256.
    QTest::newRow("surrogate pairs") << emoji << 1 << units << QStringLiteral("\U0001F600").repeated(125) + ".mp3";
    // 251 characters would fit, but the 251st is a space, which is dropped rather than left before
    // the extension.
    QTest::newRow("cut before a space") << QString(250, u'a') + "     b" << 1 << bytes << QString(250, u'a') + ".mp3";
}

void TestFilePlacement::fittedFileName()
{
    QFETCH(QString, stem);
    QFETCH(int, number);
    QFETCH(int, measure);
    QFETCH(QString, expected);

    const QString name = FilePlacement::fittedFileName(stem, number, QStringLiteral("mp3"), 255, NameMeasure(measure));
    QCOMPARE(name, expected);
    // The length is checked in the same measure the name was fitted with.
    const qsizetype length = measure == int(NameMeasure::Utf8Bytes) ? name.toUtf8().size() : name.size();
    QVERIFY(length <= 255);
}

void TestFilePlacement::moveNeverReplaces_data()
{
    // Function pointers go through a void* column and are cast back to FilePlacement::Rename in
    // the test.
    QTest::addColumn<void *>("rename");
    QTest::newRow("the platform's rename") << reinterpret_cast<void *>(&renameWithoutReplacing);
#ifndef Q_OS_WIN
    // What runs on file systems that cannot refuse in one step.
    QTest::newRow("link, then unlink") << reinterpret_cast<void *>(&linkAndUnlink);
    QTest::newRow("rename over a placeholder") << reinterpret_cast<void *>(&renameOverPlaceholder);
#endif
}

void TestFilePlacement::moveNeverReplaces()
{
    QFETCH(void *, rename);
    const auto renameStep = reinterpret_cast<FilePlacement::Rename>(rename);
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The title's name and its second copy are taken, the third by a link to nowhere.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Clip.mp3")), "first"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Clip (2).mp3")), "second"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("Clip (3).mp3"))));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("staging")));
    const QString source = dir.filePath(QStringLiteral("staging/media.mp3"));
    QVERIFY(writeFile(source, "new"));

    // "Clip", "Clip (2)" and the dangling link "Clip (3)" are all taken, so the first free name is
    // "Clip (4).mp3".
    const auto moved = FilePlacement::moveWithoutReplacing(source, folder, QStringLiteral("Clip"), QStringLiteral("mp3"),
                                                           FilePlacement::maxFileNameLength, renameStep);
    QVERIFY2(moved, qPrintable(reasonOf(moved)));
    const QString placed = moved.value().path;
    QCOMPARE(moved.value().kind, FilePlacement::NameKind::Title);
    QCOMPARE(placed, dir.filePath(QStringLiteral("Clip (4).mp3")));
    QCOMPARE(contentOf(placed), QByteArray("new"));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("Clip.mp3"))), QByteArray("first"));
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("Clip (2).mp3"))), QByteArray("second"));
#ifndef Q_OS_WIN
    // (On Windows QFile::link makes a shortcut, which is an ordinary file.)
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("Clip (3).mp3"))).symLinkTarget(), dir.filePath(QStringLiteral("nowhere")));
#endif
    // The link's target still does not exist, so the move never wrote through the dangling link.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere"))));

    // A source that cannot be moved gives the reason, not a name.
    const auto gone = FilePlacement::moveWithoutReplacing(source, folder, QStringLiteral("Other"), QStringLiteral("mp3"),
                                                          FilePlacement::maxFileNameLength, renameStep);
    QVERIFY(!gone.has_value());
    QVERIFY(!reasonOf(gone).isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Other.mp3"))));
}

void TestFilePlacement::portableStem_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("portable");

    QTest::newRow("plain stays") << "My Video (Live) - 2024_final.v2" << "My Video (Live) - 2024_final.v2";
    // Accents are stripped and the base letters kept: "é" becomes "e" and "Ñ" becomes "N".
    QTest::newRow("accents dropped, letters kept") << "Café Ñandú" << "Cafe Nandu";
    // Characters of other scripts are removed and split the words around them, leaving a single
    // space.
    QTest::newRow("other scripts part words") << "Tokyo 日本 Night" << "Tokyo Night";
    // Look-alikes and symbols become word breaks: "$1" gives "1", "50%" gives "50", and "#2" gives
    // "2".
    QTest::newRow("look-alikes and symbols") << "AC⧸DC： ＂Live＂ $1 50% #2" << "AC DC Live 1 50 2";
    // Unlike fileStem, nothing is put in place of an empty result.
    QTest::newRow("nothing portable") << "日本語" << "";
    // Once the Japanese word is gone the stem begins with a dot, which is stripped too.
    QTest::newRow("not hidden") << "日本 .hidden" << "hidden";
    QTest::newRow("device name") << "日 CON" << "_CON";
}

void TestFilePlacement::portableStem()
{
    QFETCH(QString, stem);
    QFETCH(QString, portable);
    QCOMPARE(FilePlacement::portableStem(stem), portable);
}

namespace {

// A file system's rename that takes only names of these characters, ".mp3" included.
QString acceptedCharacters;

// Refuses the move with NameRefused if any character of the target's file name is not in
// acceptedCharacters; otherwise it hands the move to the platform's rename.
Result<Renamed> pickyRename(const QString &from, const QString &to)
{
    for (const QChar c : QFileInfo(to).fileName())
        if (!acceptedCharacters.contains(c))
            return Result<Renamed>(Renamed::NameRefused);
    return renameWithoutReplacing(from, to);
}

} // namespace

void TestFilePlacement::refusedNamesGivePlainerOnes_data()
{
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("name"); // empty: nothing is accepted
    QTest::addColumn<int>("kind");

    // Lowercase letters, digits, space, parentheses, the dot and just the capitals needed for
    // "Cafe Jour", "CON" and similar.
    const QString ascii = QStringLiteral(" ()0123456789.abcdefghijklmnopqrstuvwxyzCEJLNT");
    // With "é" and "日本" accepted, the title's own name goes through.
    QTest::newRow("title accepted") << ascii + "é日本" << "" << "Café Jour 日本.mp3" << int(FilePlacement::NameKind::Title);
    // Without them the portable stem "Cafe Jour" is used, and "日本" is gone.
    QTest::newRow("title refused") << ascii << "" << "Cafe Jour.mp3" << int(FilePlacement::NameKind::Portable);
    // The portable name keeps the same numbering as the title's: the first copy taken gives "
    // (2)".
    QTest::newRow("portable name taken")
        << ascii << "Cafe Jour.mp3" << "Cafe Jour (2).mp3" << int(FilePlacement::NameKind::Portable);
    // Only the letters of "video.mp3" are accepted, so the short name is the one that remains.
    QTest::newRow("portable refused too") << QStringLiteral(".deiopv3m") << "" << "video.mp3" << int(FilePlacement::NameKind::Short);
    // The kind column is not read in this row, because the move fails.
    QTest::newRow("nothing accepted") << QString() << "" << "" << 0;
}

void TestFilePlacement::refusedNamesGivePlainerOnes()
{
    QFETCH(QString, accepted);
    QFETCH(QString, taken);
    QFETCH(QString, name);
    QFETCH(int, kind);

    // pickyRename reads this global, so it must be set before the move starts.
    acceptedCharacters = accepted;
    QTemporaryDir dir;
    if (!taken.isEmpty())
        QVERIFY(writeFile(dir.filePath(taken), "taken"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("staging")));
    const QString source = dir.filePath(QStringLiteral("staging/media.mp3"));
    QVERIFY(writeFile(source, "new"));
    // A snapshot of the folder, used to show that a move that fails changes nothing.
    const auto before = folderContents(dir.path());

    const auto moved = FilePlacement::moveWithoutReplacing(source, dir.path(), QStringLiteral("Café Jour 日本"),
                                                           QStringLiteral("mp3"), FilePlacement::maxFileNameLength,
                                                           pickyRename);
    if (name.isEmpty()) {
        QVERIFY(!moved.has_value());
        // The reason names "video.mp3", the last name tried.
        QVERIFY2(reasonOf(moved).contains(QStringLiteral("video.mp3")), qPrintable(reasonOf(moved)));
        QCOMPARE(folderContents(dir.path()), before);
        return;
    }
    QVERIFY2(moved, qPrintable(reasonOf(moved)));
    QCOMPARE(moved.value().path, dir.filePath(name));
    QCOMPARE(int(moved.value().kind), kind);
    QCOMPARE(contentOf(dir.filePath(name)), QByteArray("new"));
    if (!taken.isEmpty())
        QCOMPARE(contentOf(dir.filePath(taken)), QByteArray("taken"));
}

void TestFilePlacement::namesLeaveRoomInThePath()
{
    // A folder whose path leaves 20 of the system's bytes (or units) for the name.
    const int longest = DiskLimits::longestPath();
    QString folder = QStringLiteral("/f");
    // The folder grows one character at a time until the folder plus its separator leaves exactly
    // 20 for the name.
    while (FilePlacement::measuredLength(QDir::toNativeSeparators(folder + u'/')) < longest - 20)
        folder += u'x';
    QCOMPARE(FilePlacement::longestNameIn(folder), 20);
    // " (2).mp3" takes 8 of the 20, leaving 12: "A Title Far " ends in a space, which is dropped,
    // so the name is 19 long.
    const QString name = FilePlacement::fittedFileName(QStringLiteral("A Title Far Too Long For It"), 2,
                                                       QStringLiteral("mp3"), FilePlacement::longestNameIn(folder));
    QCOMPARE(name, QStringLiteral("A Title Far (2).mp3"));
    // A folder past the limit leaves no room, and the result is 0 rather than a negative number.
    QCOMPARE(FilePlacement::longestNameIn(folder + QString(30, u'x')), 0);
}

QTEST_GUILESS_MAIN(TestFilePlacement)
#include "tst_fileplacement.moc"
