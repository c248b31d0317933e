#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "disklimits.h"
#include "folders.h"
#include "stagingfolder.h"
#include "win32path.h"

// On Windows a staging folder keeps others out by its access list, and a leftover is judged by
// its owner: what the Linux tests show with modes and user ids. It is hidden, as a dot hides it on
// Linux, and it works in a save folder deeper than MAX_PATH.

namespace {

QString sidText(PSID sid)
{
    wchar_t *text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

QString runningUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    char buffer[256];
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    return read ? sidText(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid) : QString();
}

// The folder's owner, whether its access list is shielded from the parent's, and who its entries
// let in (each "A:<sid>" or "D:<sid>" for allowed or denied).
struct Access
{
    QString owner;
    bool isProtected = false;
    QStringList entries;
};

bool readAccess(const QString &path, Access &access)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(QDir::toNativeSeparators(path).toStdWString().c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl, nullptr,
                              &descriptor)
        != ERROR_SUCCESS)
        return false;
    access.owner = sidText(owner);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    access.isProtected = GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    for (DWORD index = 0; dacl && index < dacl->AceCount; ++index) {
        void *ace = nullptr;
        if (!GetAce(dacl, index, &ace))
            continue;
        const auto *header = static_cast<ACE_HEADER *>(ace);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE)
            access.entries += QStringLiteral("A:") + sidText(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart);
        else if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            access.entries += QStringLiteral("D:") + sidText(&static_cast<ACCESS_DENIED_ACE *>(ace)->SidStart);
        else
            access.entries += QStringLiteral("type %1").arg(header->AceType);
    }
    LocalFree(descriptor);
    return true;
}

// A lock that looks like that of a Clipwarden that died: it names a process that has ended. The
// rest is as QLockFile writes it, whose host name on Windows is not QSysInfo's.
bool writeDeadOwnersLock(const QString &folder)
{
    QProcess ended;
    ended.start(QStringLiteral(FAKE_YTDLP), {QStringLiteral("--version")});
    if (!ended.waitForStarted())
        return false;
    const qint64 pid = ended.processId();
    if (!ended.waitForFinished())
        return false;
    const QString path = folder + QStringLiteral("/owner.lock");
    QByteArray content;
    {
        QLockFile lock(path);
        QFile written(path);
        if (!lock.tryLock(0) || !written.open(QIODevice::ReadOnly))
            return false;
        content = written.readAll();
    }
    const qsizetype firstLineEnd = content.indexOf('\n');
    return firstLineEnd > 0 && writeFile(path, QByteArray::number(pid) + content.mid(firstLineEnd));
}

// Makes folder with the security descriptor sddl; the Windows error where that fails.
DWORD makeFolder(const QString &folder, const wchar_t *sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const DWORD code = CreateDirectoryW(QDir::toNativeSeparators(folder).toStdWString().c_str(), &security)
        ? ERROR_SUCCESS
        : GetLastError();
    LocalFree(descriptor);
    return code;
}

// Whether this system keeps the access list a folder is made with. Wine does not: it derives
// every file's list from the Unix mode, whatever was asked for.
bool keepsGivenAccessList(const QString &probe)
{
    Access access;
    return makeFolder(probe, L"D:P(A;OICI;FA;;;WD)") == ERROR_SUCCESS && readAccess(probe, access)
        && access.isProtected && access.entries == QStringList{QStringLiteral("A:S-1-1-0")};
}

} // namespace

class TestStagingFolderAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTheUserIsLetIn();
    void cannotBeMovedAwayWhileHeld();
    void leftoverIsJudgedByItsOwner_data();
    void leftoverIsJudgedByItsOwner();
    void hiddenAsOnLinux();
    void win32PathForm_data();
    void win32PathForm();
    void deepSaveFolder();
    void nameKeepsThePathShort();
};

void TestStagingFolderAccess::onlyTheUserIsLetIn()
{
    const QString user = runningUser();
    QVERIFY(!user.isEmpty());
    QTemporaryDir save;
    if (!keepsGivenAccessList(save.filePath(QStringLiteral("probe"))))
        QSKIP("this system does not keep the access list a folder is made with (Wine derives it from the Unix mode)");
    auto created = StagingFolder::create(save.path());
    QVERIFY2(created, qPrintable(reasonOf(created)));
    const std::unique_ptr<StagingFolder> staging = std::move(*created);

    Access access;
    QVERIFY(readAccess(staging->path(), access));
    QCOMPARE(access.owner, user);
    // Nothing comes in from the save folder's list, which may admit others.
    QVERIFY(access.isProtected);
    QCOMPARE(access.entries, QStringList{QStringLiteral("A:") + user});

    // What yt-dlp writes inside inherits it.
    const QString part = staging->path() + QStringLiteral("/media.mp4.part");
    QVERIFY(writeFile(part, "part"));
    Access inside;
    QVERIFY(readAccess(part, inside));
    QCOMPARE(inside.entries, QStringList{QStringLiteral("A:") + user});
}

void TestStagingFolderAccess::cannotBeMovedAwayWhileHeld()
{
    // Were it moved, its path could lead to a folder or junction that someone put in its place.
    QTemporaryDir save;
    auto created = StagingFolder::create(save.path());
    QVERIFY2(created, qPrintable(reasonOf(created)));
    const std::unique_ptr<StagingFolder> staging = std::move(*created);
    const QString path = staging->path();
    const QString moved = save.filePath(QStringLiteral("moved"));
    QVERIFY(!MoveFileExW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                         QDir::toNativeSeparators(moved).toStdWString().c_str(), 0));
    QVERIFY(QFileInfo(path).isDir());

    // Its own removal still takes it away, and nothing else is left.
    staging->remove();
    QCOMPARE(QDir(save.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

void TestStagingFolderAccess::leftoverIsJudgedByItsOwner_data()
{
    QTest::addColumn<QString>("owner"); // as SDDL; "user" for the running user
    QTest::addColumn<bool>("removed");

    QTest::newRow("the user's own") << "user" << true;
    QTest::newRow("the administrators'") << "S-1-5-32-544" << false;
}

void TestStagingFolderAccess::leftoverIsJudgedByItsOwner()
{
    QFETCH(QString, owner);
    QFETCH(bool, removed);

    if (owner == u"user")
        owner = runningUser();
    QTemporaryDir save;
    const QString leftover = save.filePath(QStringLiteral(".clipwarden-fedcba9876543210"));
    // Open to everyone, so that only its owner tells it apart.
    const QString sddl = QStringLiteral("O:%1D:(A;OICI;FA;;;WD)").arg(owner);
    const DWORD made = makeFolder(leftover, reinterpret_cast<const wchar_t *>(sddl.utf16()));
    if (made == ERROR_INVALID_OWNER)
        QSKIP("the running user may not make a folder that another owns");
    QCOMPARE(made, DWORD(ERROR_SUCCESS));
    Access access;
    QVERIFY(readAccess(leftover, access));
    if (access.owner != owner)
        QSKIP("this system does not keep the owner a folder is made with (Wine takes it from the Unix file's user)");
    QVERIFY(writeFile(leftover + QStringLiteral("/media.mp4.part"), "part"));
    QVERIFY(writeDeadOwnersLock(leftover));
    const auto before = folderContents(leftover);

    StagingFolder::removeLeftovers(save.path());

    QCOMPARE(QFileInfo::exists(leftover), !removed);
    if (!removed)
        QCOMPARE(folderContents(leftover), before);
}

void TestStagingFolderAccess::hiddenAsOnLinux()
{
    QTemporaryDir save;
    auto created = StagingFolder::create(save.path());
    QVERIFY2(created, qPrintable(reasonOf(created)));
    const DWORD attributes = GetFileAttributesW(QDir::toNativeSeparators((*created)->path()).toStdWString().c_str());
    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES);
    QVERIFY(attributes & FILE_ATTRIBUTE_HIDDEN);
}

void TestStagingFolderAccess::win32PathForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form");

    QTest::newRow("on a drive") << "C:/Users/me/Music/a.mp3" << "\\\\?\\C:\\Users\\me\\Music\\a.mp3";
    QTest::newRow("steps taken out") << "C:/Users/me/./x/../Music" << "\\\\?\\C:\\Users\\me\\Music";
    QTest::newRow("on a share") << "//server/share/Music" << "\\\\?\\UNC\\server\\share\\Music";
    QTest::newRow("already in that form") << "\\\\?\\D:\\x" << "\\\\?\\D:\\x";
}

void TestStagingFolderAccess::win32PathForm()
{
    QFETCH(QString, path);
    QFETCH(QString, form);
    QCOMPARE(QString::fromStdWString(win32Path(path)), form);
}

void TestStagingFolderAccess::deepSaveFolder()
{
    // A save folder nested past MAX_PATH: the program's own Win32 calls reach into it all the
    // same, to make, hold and remove the staging folder.
    QTemporaryDir root;
    QString save = root.path();
    while (save.size() < 300)
        save += QStringLiteral("/deeper-folder");
    auto created = StagingFolder::create(save);
    QVERIFY2(created, qPrintable(reasonOf(created)));
    const std::unique_ptr<StagingFolder> staging = std::move(*created);
    QVERIFY(writeFile(staging->path() + QStringLiteral("/media.mp3"), "sound"));

    const auto moved = staging->moveOut(QStringLiteral("media.mp3"), QStringLiteral("Title"), QStringLiteral("mp3"));
    if (DiskLimits::longestPath() >= 300) {
        QVERIFY2(moved, qPrintable(reasonOf(moved)));
        QVERIFY(QFileInfo(moved->path).isFile());
    } else {
        // A file there could be opened by none of the user's programs.
        QVERIFY(!moved);
    }
    staging->remove();
    QCOMPARE(QDir(save).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             moved ? QStringList{QFileInfo(moved->path).fileName()} : QStringList());
}

void TestStagingFolderAccess::nameKeepsThePathShort()
{
    // Room for a short name only: a long title is cut so that the whole path stays within what
    // the system and the user's programs take.
    if (DiskLimits::longestPath() >= 32000)
        QSKIP("this system takes long paths");
    QTemporaryDir root;
    QString save = root.path();
    while (QDir::toNativeSeparators(save).size() < DiskLimits::longestPath() - 30)
        save += QStringLiteral("/f");
    auto created = StagingFolder::create(save);
    QVERIFY2(created, qPrintable(reasonOf(created)));
    QVERIFY(writeFile((*created)->path() + QStringLiteral("/media.mp3"), "sound"));
    const auto moved = (*created)->moveOut(QStringLiteral("media.mp3"), QString(200, u'T'), QStringLiteral("mp3"));
    QVERIFY2(moved, qPrintable(reasonOf(moved)));
    QVERIFY2(QDir::toNativeSeparators(moved->path).size() <= DiskLimits::longestPath(), qPrintable(moved->path));
    QVERIFY(QFileInfo(moved->path).fileName().startsWith(QStringLiteral("TTTT")));
    QVERIFY(QFileInfo(moved->path).isFile());
}

QTEST_GUILESS_MAIN(TestStagingFolderAccess)
#include "tst_stagingfolderaccess.moc"
