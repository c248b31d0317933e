/*
 * Finds the running executable's folder on Linux by reading the /proc/self/exe link.
 */
#include "programfolder.h"

#include <filesystem>
#include <system_error>

#include <QFile>

Result<QString> programFolder()
{
    // proc(5): /proc/self/exe links to the executable's actual path, symbolic links resolved.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Result<QString>::failure(QStringLiteral("cannot find the program's own folder: %1")
                                            .arg(QString::fromStdString(error.message())));
    // parent_path drops the executable's own name, leaving its folder.
    return Result<QString>(QFile::decodeName(executable.parent_path().c_str()));
}
