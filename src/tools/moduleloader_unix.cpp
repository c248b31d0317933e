#include "moduleloader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "shownpath.h"
#include "systemerror.h"

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

Result<void *> loadCheckedModule(const QString &file, const ModuleDigest &expected, const char *symbol)
{
    const Descriptor held(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
    if (held.get() < 0) {
        if (errno == ENOENT)
            return failure(QStringLiteral("%1 is not there.").arg(shownPath(file)));
        return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), systemErrorText(errno)));
    }
    ModuleDigest found;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    found.size = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(held.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), systemErrorText(errno)));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
        found.size += got;
    }
    found.sha256 = hash.result().toHex();
    if (found.size != expected.size || found.sha256 != expected.sha256.toLower())
        return failure(moduleMismatchText(file, found, expected));

    // A path with a slash is loaded as it stands, with no other folder tried first. The loader
    // knows modules by name, so it is given the file's own name, and the file it mapped must be
    // the one checked, which the descriptor has held since.
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module)
        return failure(QString::fromLocal8Bit(::dlerror()));
    void *function = ::dlsym(module, symbol);
    if (!function)
        return failure(QStringLiteral("%1 has no function %2.").arg(shownPath(file), QLatin1String(symbol)));
    Dl_info info{};
    struct stat checked{};
    struct stat loaded{};
    if (!::dladdr(function, &info) || !info.dli_fname || ::fstat(held.get(), &checked) != 0
        || ::stat(info.dli_fname, &loaded) != 0 || checked.st_dev != loaded.st_dev || checked.st_ino != loaded.st_ino)
        return failure(QStringLiteral("%1 was replaced while it was being loaded.").arg(shownPath(file)));
    return function;
}
