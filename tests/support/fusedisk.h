#pragma once

#include <QString>
#include <QTemporaryDir>

// A small disk of a file system that Linux mounts through FUSE, as it mounts a USB stick or an
// external disk that a Windows computer formatted: FAT (fusefat), exFAT (exfat-fuse, on a loop
// device) or NTFS (ntfs-3g). Made in a temporary folder, mounted there and, when the object goes,
// unmounted and removed. Mounting needs root, /dev/fuse and the file system's programs; where any
// is missing, isMounted() is false and whyNot() says what.
class FuseDisk
{
public:
    enum class Kind { Fat, ExFat, Ntfs };

    explicit FuseDisk(Kind kind, int megabytes = 32);
    ~FuseDisk();

    FuseDisk(const FuseDisk &) = delete;
    FuseDisk &operator=(const FuseDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    // The folder the disk is mounted at.
    QString path() const { return m_folder.filePath(QStringLiteral("disk")); }

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);

    QTemporaryDir m_folder;
    QString m_loopDevice;
    bool m_mounted = false;
    QString m_whyNot;
};
