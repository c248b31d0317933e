// home_folder_probe FOLDER
//
// Prints the folder that FOLDER ("~", "~/Music") stands for in this process, as a request reads it,
// and exits with 0; or prints why it cannot tell, and exits with 1. For the tests that need a
// process with another environment or another user than theirs.
#include <cstdio>

#include <QString>

#include "homefolder.h"

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const Result<QString> folder = withHomeFolder(QString::fromLocal8Bit(argv[1]));
    std::puts(qUtf8Printable(folder ? folder.value() : folder.error()));
    return folder ? 0 : 1;
}
