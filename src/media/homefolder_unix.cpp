/*
 * Finds the user's home folder on Linux from $HOME or the account database, and expands a typed
 * "~" or leading "~/" against it.
 */
#include "homefolder.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

std::optional<QString> homeFolder()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        if (const passwd *account = ::getpwuid(::geteuid()); account && account->pw_dir)
            home = QFile::decodeName(account->pw_dir);
    // An empty or relative folder is refused, so "~" is never expanded against the working
    // directory.
    if (home.isEmpty() || QDir::isRelativePath(home))
        return std::nullopt;
    return QDir::cleanPath(home);
}

Result<QString> withHomeFolder(const QString &typed)
{
    if (typed != u"~" && !typed.startsWith(QStringLiteral("~/")))
        return Result<QString>(typed);
    const std::optional<QString> home = homeFolder();
    if (!home)
        return failure(
            QStringLiteral("Clipwarden does not know your home folder, so \"~\" cannot stand for it; type the "
                           "save folder's full path."));
    // mid(1) keeps the slash: "~/Music" with home "/h" gives "/h/Music".
    return Result<QString>(QDir::cleanPath(*home + typed.mid(1)));
}
