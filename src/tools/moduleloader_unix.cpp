#include "moduleloader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include "shownpath.h"
#include "systemerror.h"

struct CheckedModule::Held
{
    int fd = -1;
};

namespace {

void closeDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Every descriptor name a module was loaded through in this run. The loader keeps each name it was
// given for a module, beside the module's first one, and never lets go of a module loaded here.
QSet<QByteArray> &namesUsed()
{
    static QSet<QByteArray> names;
    return names;
}

QByteArray descriptorPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

} // namespace

CheckedModule::~CheckedModule()
{
    if (m_held)
        closeDescriptor(m_held->fd);
    delete m_held;
}

Result<CheckedModule> CheckedModule::open(const QString &file, const ModuleDigest &expected)
{
    CheckedModule module(file);
    module.m_held = new Held;
    module.m_held->fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const int fd = module.m_held->fd;
    if (fd < 0) {
        if (errno == ENOENT)
            return failure(QStringLiteral("%1 is not there.").arg(shownPath(file)));
        return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(file), systemErrorText(errno)));
    }
    ModuleDigest found;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    found.size = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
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
    return module;
}

Result<void *> CheckedModule::load(const char *symbol) const
{
    // The loader maps whatever file a name leads to when it opens it: given the held descriptor's
    // own name, it maps the file that was checked, even where another one has been renamed over
    // the module's name since. A name it was given before stands for the module it loaded then
    // (through a descriptor with the same number), so a fresh one is made from another descriptor
    // of the same file.
    std::vector<int> duplicates;
    int fd = m_held->fd;
    while (fd >= 0 && namesUsed().contains(descriptorPath(fd))) {
        fd = ::fcntl(m_held->fd, F_DUPFD_CLOEXEC, 0);
        duplicates.push_back(fd);
    }
    if (fd < 0) {
        const int cause = errno;
        for (const int duplicate : duplicates)
            closeDescriptor(duplicate);
        return failure(QStringLiteral("%1 cannot be read: %2.").arg(shownPath(m_file), systemErrorText(cause)));
    }
    const QByteArray name = descriptorPath(fd);
    namesUsed().insert(name);
    void *module = ::dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // The loader's words name the descriptor; the user knows the file.
    const QString loaderError = module ? QString()
                                       : QString::fromLocal8Bit(::dlerror()).replace(QString::fromLatin1(name), shownPath(m_file));
    for (const int duplicate : duplicates)
        closeDescriptor(duplicate);
    if (!module)
        return failure(loaderError);
    void *function = ::dlsym(module, symbol);
    if (!function)
        return failure(QStringLiteral("%1 has no function %2.").arg(shownPath(m_file), QLatin1String(symbol)));
    return function;
}
