/*
 * Mounts a FUSE disk of a chosen file system for tests: the constructor formats a sized image and
 * mounts it, and the destructor unmounts it and frees any loop device. run() starts each tool, and
 * each failure overwrites m_whyNot with its reason.
 */
#include "fusedisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A mounted folder lies on another device than the folder it is in.
bool isMountPoint(const QString &folder)
{
    struct stat inner {};
    struct stat outer {};
    return ::stat(QFile::encodeName(folder).constData(), &inner) == 0
        && ::stat(QFile::encodeName(folder + QStringLiteral("/..")).constData(), &outer) == 0
        && inner.st_dev != outer.st_dev;
}

} // namespace

FuseDisk::FuseDisk(Kind kind, int megabytes)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/dev/fuse"))) {
        m_whyNot = QStringLiteral("mounting a FUSE disk needs root and /dev/fuse");
        return;
    }
    const QString image = m_folder.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    // The qint64 cast keeps large sizes from overflowing int: 64 megabytes is 67108864 bytes.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) * 1024 * 1024)) {
        m_whyNot = QStringLiteral("cannot make the disk image");
        return;
    }
    file.close();
    QDir(m_folder.path()).mkdir(QStringLiteral("disk"));

    // Each case formats, then mounts; && stops at the first failing step, whose reason run() has
    // set.
    switch (kind) {
    case Kind::Fat:
        m_mounted = run(QStringLiteral("mkfs.vfat"), {image})
            && run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, path()});
        break;
    // losetup --show prints the loop device it attached, which is kept in m_loopDevice for the
    // mount and for the destructor's detach.
    case Kind::ExFat:
        // exfat-fuse wants a block device.
        m_mounted = run(QStringLiteral("mkfs.exfat"), {image})
            && run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}, &m_loopDevice)
            && run(QStringLiteral("mount.exfat-fuse"), {m_loopDevice, path()});
        break;
    case Kind::Ntfs:
        m_mounted = run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), image})
            && run(QStringLiteral("ntfs-3g"), {image, path()});
        break;
    }
    // A tool may exit 0 without a mount appearing, so the device check decides.
    if (m_mounted && !isMountPoint(path())) {
        m_mounted = false;
        m_whyNot = QStringLiteral("the disk did not appear at %1").arg(path());
    }
}

FuseDisk::~FuseDisk()
{
    // A failed fusermount -u falls back to a lazy umount -l, and the loop device is detached only
    // after that.
    if (m_mounted && !run(QStringLiteral("fusermount"), {QStringLiteral("-u"), path()}))
        run(QStringLiteral("umount"), {QStringLiteral("-l"), path()});
    if (!m_loopDevice.isEmpty())
        run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loopDevice});
}

bool FuseDisk::run(const QString &program, const QStringList &arguments, QString *output)
{
    // Also looks in /usr/sbin and /sbin; a tool found in neither place fails before any process
    // starts.
    if (QStandardPaths::findExecutable(program).isEmpty()
        && QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()) {
        m_whyNot = QStringLiteral("%1 is not installed").arg(program);
        return false;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), environment.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/sbin"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Success needs a normal exit with code 0 within 60 seconds; a crash or a timeout fails.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // Standard output is trimmed, so losetup's device name comes without its line break.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    if (!ok)
        m_whyNot = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return ok;
}
