#include "homefolder.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace {

QString knownHome()
{
    const QString fromEnvironment = qEnvironmentVariable("HOME");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (const passwd *account = ::getpwuid(::geteuid()); account && account->pw_dir && *account->pw_dir)
        return QFile::decodeName(account->pw_dir);
    return {};
}

} // namespace

Result<QString> withHomeFolder(const QString &typed)
{
    if (typed != u"~" && !typed.startsWith(QStringLiteral("~/")))
        return Result<QString>(typed);
    const QString home = knownHome();
    if (home.isEmpty() || QDir::isRelativePath(home))
        return failure(
            QStringLiteral("Clipwarden does not know your home folder, so \"~\" cannot stand for it; type the "
                           "save folder's full path."));
    return Result<QString>(QDir::cleanPath(home + typed.mid(1)));
}
