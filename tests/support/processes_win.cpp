#include "processes.h"

#include <QDir>

#include <string>
#include <vector>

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

// Under Wine, the Unix programs that the tests' yt-dlp.exe runs (see tests/unixtool) are no
// Windows processes, and name a folder by its Unix path: /proc, reached through a drive, shows
// them. Nothing elsewhere.
QStringList unixProcessesMentioning(const QString &text)
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName = reinterpret_cast<char *(CDECL *)(const wchar_t *)>(
        reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    const auto dosName = reinterpret_cast<wchar_t *(CDECL *)(const char *)>(
        reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (!unixName || !dosName)
        return {};
    char *name = unixName(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(text).utf16()));
    wchar_t *procName = dosName("/proc");
    const QByteArray unixText = name ? QByteArray(name) : QByteArray();
    const QString proc = procName ? QString::fromWCharArray(procName) : QString();
    HeapFree(GetProcessHeap(), 0, name);
    HeapFree(GetProcessHeap(), 0, procName);
    if (unixText.isEmpty() || proc.isEmpty())
        return {};

    // Win32 calls, not Qt's: a scan through Qt takes long enough to matter to the tests that time
    // how fast their children go.
    QStringList found;
    std::vector<std::wstring> pids;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(reinterpret_cast<const wchar_t *>((proc + QStringLiteral("\\*")).utf16()), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (iswdigit(entry.cFileName[0]))
            pids.emplace_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    for (const std::wstring &pid : pids) {
        // A zombie's command line is empty.
        const std::wstring path = proc.toStdWString() + L'\\' + pid + L"\\cmdline";
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        QByteArray line;
        char buffer[16384];
        DWORD count = 0;
        while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
            line.append(buffer, count);
        CloseHandle(file);
        line.replace('\0', ' ');
        if (line.contains(unixText))
            found += QString::fromStdWString(pid) + u' ' + QString::fromUtf8(line.trimmed());
    }
    return found;
}

} // namespace

QStringList processesMentioning(const QString &text)
{
    QStringList found = unixProcessesMentioning(text);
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
        // Either separator: a yt-dlp.exe hands FFmpeg its paths with backslashes.
        if (QDir::fromNativeSeparators(line).contains(QDir::fromNativeSeparators(text)))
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
