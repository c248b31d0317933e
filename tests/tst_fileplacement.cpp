#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "fileplacement.h"
#include "folders.h"

using FilePlacement::NameMeasure;

namespace {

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
};

void TestFilePlacement::fileStem_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stem");

    QTest::newRow("plain") << "My Video" << "My Video";
    QTest::newRow("not ASCII, kept") << "Café Ñandú 日本 – $1 50%" << "Café Ñandú 日本 – $1 50%";
    QTest::newRow("characters a name cannot hold")
        << "AC/DC: \"Live\" <1991> | a\\b * ?" << "AC⧸DC： ＂Live＂ ＜1991＞ ｜ a⧹b ＊ ？";
    QTest::newRow("line breaks and control characters") << "one\ntwo\r\tthree\x01\x7f" << "one two  three";
    QTest::newRow("leading dots would hide it") << "..hidden" << "hidden";
    QTest::newRow("trailing dots and spaces") << "Title. . " << "Title";
    QTest::newRow("device name on Windows") << "con" << "_con";
    QTest::newRow("device name with extension") << "LPT1.txt" << "_LPT1.txt";
    QTest::newRow("not a device name") << "CONCERT" << "CONCERT";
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

    const int bytes = int(NameMeasure::Utf8Bytes);
    const int units = int(NameMeasure::Utf16Units);
    // 99 Japanese characters: 297 bytes in UTF-8, 99 units in UTF-16.
    const QString japanese = QString(99, QChar(0x3042));
    // 84 characters fill 252 bytes; ".mp3" makes 256, so 83 remain.
    QTest::newRow("fits") << "Title" << 1 << bytes << "Title.mp3";
    QTest::newRow("second copy") << "Title" << 2 << bytes << "Title (2).mp3";
    QTest::newRow("long, UTF-8 bytes") << japanese << 1 << bytes << QString(83, QChar(0x3042)) + ".mp3";
    QTest::newRow("long, number kept") << japanese << 12 << bytes << QString(82, QChar(0x3042)) + " (12).mp3";
    QTest::newRow("same title, UTF-16 units") << japanese << 1 << units << japanese + ".mp3";
    QTest::newRow("long, UTF-16 units") << QString(300, u'a') << 3 << units << QString(247, u'a') + " (3).mp3";
    // A character of two code points (e + combining acute) is never cut in half; 85 of them
    // would fill 255 bytes, one more than fits with ".mp3".
    const QString accented = QStringLiteral("e\u0301").repeated(100);
    QTest::newRow("combining marks") << accented << 1 << bytes << QStringLiteral("e\u0301").repeated(83) + ".mp3";
    // An emoji outside the BMP: four bytes, two UTF-16 units, never split.
    const QString emoji = QStringLiteral("\U0001F600").repeated(150);
    QTest::newRow("surrogate pairs") << emoji << 1 << units << QStringLiteral("\U0001F600").repeated(125) + ".mp3";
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
    const qsizetype length = measure == int(NameMeasure::Utf8Bytes) ? name.toUtf8().size() : name.size();
    QVERIFY(length <= 255);
}

void TestFilePlacement::moveNeverReplaces_data()
{
    QTest::addColumn<void *>("rename");
    QTest::newRow("the platform's rename") << reinterpret_cast<void *>(&renameWithoutReplacing);
#ifndef Q_OS_WIN
    // What runs on file systems that cannot refuse in one step.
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

    const Result<QString> moved = FilePlacement::moveWithoutReplacing(source, folder, QStringLiteral("Clip"), QStringLiteral("mp3"), renameStep);
    QVERIFY2(moved, qPrintable(moved.reason()));
    const QString placed = moved.value();
    QCOMPARE(placed, dir.filePath(QStringLiteral("Clip (4).mp3")));
    QCOMPARE(contentOf(placed), QByteArray("new"));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("Clip.mp3"))), QByteArray("first"));
    QCOMPARE(contentOf(dir.filePath(QStringLiteral("Clip (2).mp3"))), QByteArray("second"));
#ifndef Q_OS_WIN
    // (On Windows QFile::link makes a shortcut, which is an ordinary file.)
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("Clip (3).mp3"))).symLinkTarget(), dir.filePath(QStringLiteral("nowhere")));
#endif
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere"))));

    // A source that cannot be moved gives the reason, not a name.
    const Result<QString> gone = FilePlacement::moveWithoutReplacing(source, folder, QStringLiteral("Other"), QStringLiteral("mp3"), renameStep);
    QVERIFY(!gone.ok());
    QVERIFY(!gone.reason().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Other.mp3"))));
}

QTEST_GUILESS_MAIN(TestFilePlacement)
#include "tst_fileplacement.moc"
