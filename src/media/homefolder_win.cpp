#include "homefolder.h"

Result<QString> withHomeFolder(const QString &typed)
{
    return Result<QString>(typed);
}
