#include "filemanagerlauncher.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Explorer from the Windows folder itself, never one that a search of the working folder or PATH
// could find first.
QString explorerProgram()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return QString::fromWCharArray(folder, static_cast<qsizetype>(length)) + QStringLiteral("\\explorer.exe");
}

} // namespace

void SystemFileManagerLauncher::showFile(const QString &file)
{
    const QFileInfo saved(file);
    const QString explorer = explorerProgram();
    QProcess process;
    process.setProgram(explorer);
    // Explorer reads its command line itself and splits it at commas, which a title may hold: the
    // path goes in quotes, which no Windows file name can hold.
    process.setNativeArguments(
        QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(saved.absoluteFilePath())));
    if (explorer.isEmpty() || !process.startDetached())
        m_openFolder(QUrl::fromLocalFile(saved.absolutePath()));
}
