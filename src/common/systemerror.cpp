/*
 * Turns an errno value or a failed QFileDevice into a lowercase clause that follows a colon in a
 * user's sentence. A fixed phrase covers each common cause, and the standard library's text covers
 * the rest. Both functions fall back to "the system gave no reason" rather than an empty string.
 */
#include "systemerror.h"

#include <cerrno>
#include <system_error>

#include <QFileDevice>

QString systemErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
#endif
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EIO:
        return QStringLiteral("the disk could not be read or written (input/output error)");
    case EFBIG:
        return QStringLiteral("the file is larger than the disk accepts");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open");
    default:
        break;
    }
    // std::generic_category().message() gives the standard strerror text for the codes not handled
    // above.
    const QString text = QString::fromStdString(std::generic_category().message(errnoValue));
    // errno 0 names no failure, so its text is not used as a cause.
    if (errnoValue == 0 || text.isEmpty())
        return QStringLiteral("the system gave no reason");
    // "No such file or directory" reads as part of the sentence it ends.
    return text.left(1).toLower() + text.mid(1);
}

QString fileFailureText(const QFileDevice &file, int savedErrno)
{
    if (savedErrno != 0)
        return systemErrorText(savedErrno);
    const QString text = file.errorString();
    // Qt's generic text becomes the same phrase systemErrorText() gives, so callers see one
    // wording for "no cause known".
    if (text.isEmpty() || text == u"Unknown error")
        return QStringLiteral("the system gave no reason");
    return text;
}
