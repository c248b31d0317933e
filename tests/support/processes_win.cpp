#include "processes.h"

#include <QDir>

#include <windows.h>
#include <winternl.h>
#include <tlhelp32.h>

namespace {

// A process's command line, read from its own memory (Windows keeps no other copy that another
// process may read); empty where it cannot be read.
QString commandLineOf(HANDLE process)
{
    PROCESS_BASIC_INFORMATION basic = {};
    ULONG length = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0
        || !basic.PebBaseAddress)
        return {};
    PEB peb = {};
    RTL_USER_PROCESS_PARAMETERS parameters = {};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &read)
        || !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &read))
        return {};
    QString line(parameters.CommandLine.Length / sizeof(wchar_t), Qt::Uninitialized);
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length, &read))
        return {};
    return line;
}

} // namespace

QStringList processesMentioning(const QString &text)
{
    QStringList found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE,
                                     entry.th32ProcessID);
        if (!process)
            continue;
        // An ended process whose handle someone still holds is no longer running.
        const QString line = WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? commandLineOf(process) : QString();
        CloseHandle(process);
        if (line.contains(text))
            found += QString::number(entry.th32ProcessID) + u' ' + line;
    }
    CloseHandle(snapshot);
    return found;
}

bool processRuns(qint64 pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

QString stagingMention(qint64 ownerPid, const QString &saveFolder)
{
    Q_UNUSED(ownerPid);
    // yt-dlp's output template names the folder as Qt spells it, with forward slashes.
    return QDir::fromNativeSeparators(saveFolder);
}

QStringList loadedFiles(qint64 pid)
{
    QStringList files;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(pid));
    if (snapshot == INVALID_HANDLE_VALUE)
        return files;
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module))
        files += QString::fromWCharArray(module.szExePath);
    CloseHandle(snapshot);
    return files;
}
