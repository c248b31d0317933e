// For the Windows checks under Wine: a Windows program that runs the Debian program of its own
// name (yt-dlp.exe runs /usr/bin/yt-dlp, ffmpeg.exe /usr/bin/ffmpeg) with the same request. No
// yt-dlp for Windows can be fetched there, and the MinGW FFmpeg that Clipwarden ships cannot make
// the tests' sample media.
//
// Wine starts a Unix program from CreateProcess but gives back no handle to it (no waiting, no
// exit status), hands it no pipe and keeps it out of any job object. So unixtool.py, beside this
// program, runs it on the Unix side and passes everything through files in a session folder in
// %TEMP%, which this program polls (see there). Output is relayed line by line as it comes.
//
// Paths cross over both ways. An argument that is a Windows path goes over as its Unix path (for
// a template, up to the first folder whose name holds a field); paths under those folders that
// come back in the output are given in Windows form, with backslashes as a yt-dlp.exe writes them.
//
// --ffmpeg-location FOLDER becomes a folder of two wrappers, "ffmpeg" and "ffprobe", that ask
// this program to start FOLDER's ffmpeg.exe and ffprobe.exe: FFmpeg stays a Windows child of
// yt-dlp.exe, in its job object, as under Windows.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Map = std::pair<std::string, std::string>; // Unix folder, its Windows form

using UnixName = char *(CDECL *)(const wchar_t *);
using DosName = wchar_t *(CDECL *)(const char *);
UnixName wineUnixName = nullptr;
DosName wineDosName = nullptr;

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring wide(const std::string &text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

std::wstring native(std::wstring path)
{
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

// Wine's Unix name of an existing Windows path; empty for one that does not exist.
std::string unixPath(const std::wstring &path)
{
    char *name = wineUnixName(path.c_str());
    if (!name)
        return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::wstring dosPath(const std::string &path)
{
    wchar_t *name = wineDosName(path.c_str());
    if (!name)
        return {};
    std::wstring result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool isSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

bool isWindowsPath(const std::wstring &text)
{
    return text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && isSeparator(text[2]);
}

// A Windows path (or template) as the Unix side reaches it: its leading folders, up to the first
// that does not exist or whose name holds a template field or variable, as their Unix path; the
// rest as it was, with forward slashes. Unchanged where not even the drive resolves.
std::wstring toUnix(const std::wstring &path, std::vector<Map> &maps)
{
    size_t literalEnd = 2;
    std::string unixFolder;
    for (size_t at = path.find_first_of(L"/\\", 3);; at = path.find_first_of(L"/\\", at + 1)) {
        const size_t end = at == std::wstring::npos ? path.size() : at;
        const std::wstring part = path.substr(literalEnd + 1, end - literalEnd - 1);
        if (part.find_first_of(L"%$") != std::wstring::npos)
            break;
        const std::string found = unixPath(path.substr(0, end));
        if (found.empty())
            break;
        unixFolder = found;
        literalEnd = end;
        if (at == std::wstring::npos)
            break;
    }
    if (unixFolder.empty()) {
        unixFolder = unixPath(path.substr(0, 3));
        if (unixFolder.empty())
            return path;
        literalEnd = 2;
    }
    const std::wstring folder = path.substr(0, literalEnd);
    maps.emplace_back(unixFolder, utf8(native(folder.size() == 2 ? folder + L'\\' : folder)));
    std::wstring rest = path.substr(literalEnd);
    for (wchar_t &c : rest)
        if (c == L'\\')
            c = L'/';
    if (unixFolder == "/" && !rest.empty())
        rest.erase(0, 1);
    return wide(unixFolder) + rest;
}

// --- JSON, as Python's json module writes and reads it -----------------------------------------

void appendUtf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The JSON string that starts at text[at] (a quote), decoded; the index past it in end. False
// where there is no whole string there.
bool readJsonString(const std::string &text, size_t at, std::string &value, size_t &end)
{
    value.clear();
    auto hex4 = [&](size_t i, uint32_t &unit) {
        if (i + 4 > text.size())
            return false;
        unit = 0;
        for (size_t k = i; k < i + 4; ++k) {
            const char h = text[k];
            unit <<= 4;
            if (h >= '0' && h <= '9')
                unit |= h - '0';
            else if (h >= 'a' && h <= 'f')
                unit |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                unit |= h - 'A' + 10;
            else
                return false;
        }
        return true;
    };
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            end = i + 1;
            return true;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case '/': value += '/'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
            uint32_t unit = 0, low = 0;
            if (!hex4(i + 1, unit))
                return false;
            i += 4;
            if (unit >= 0xD800 && unit < 0xDC00 && i + 6 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u'
                && hex4(i + 3, low) && low >= 0xDC00 && low < 0xE000) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUtf8(value, unit);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// ASCII only, as json.dumps writes it (and so as yt-dlp's "%(...)j" does).
std::string jsonString(const std::string &value)
{
    std::string out = "\"";
    char buffer[16];
    for (const wchar_t unit : wide(value)) {
        if (unit == L'"' || unit == L'\\') {
            out += '\\';
            out += char(unit);
        } else if (unit < 0x20 || unit > 0x7E) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(unit));
            out += buffer;
        } else {
            out += char(unit);
        }
    }
    return out + '"';
}

std::string jsonList(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (const std::string &value : values)
        out += (out.size() > 1 ? ", " : "") + jsonString(value);
    return out + ']';
}

// The strings of a JSON list of strings.
std::vector<std::string> readJsonList(const std::string &text)
{
    std::vector<std::string> values;
    std::string value;
    size_t end = 0;
    for (size_t at = text.find('"'); at != std::string::npos && readJsonString(text, at, value, end);
         at = text.find('"', end))
        values.push_back(value);
    return values;
}

// --- Relaying output ---------------------------------------------------------------------------

// The Windows form of a Unix path under one of the mapped folders; empty for any other text.
std::string windowsForm(const std::string &text, const std::vector<Map> &maps)
{
    for (const auto &[unix, windows] : maps) {
        if (text.compare(0, unix.size(), unix) != 0 || (text.size() > unix.size() && text[unix.size()] != '/'))
            continue;
        std::string rest = text.substr(unix.size());
        for (char &c : rest)
            if (c == '/')
                c = '\\';
        if (!rest.empty() && windows.back() == '\\')
            rest.erase(0, 1);
        return windows + rest;
    }
    return {};
}

// A line of output with the paths under the mapped folders in Windows form: inside JSON strings
// (yt-dlp's "--print" with "j"), and bare ones up to the next space or quote.
std::string mapLine(const std::string &line, const std::vector<Map> &maps)
{
    std::string out;
    std::string value;
    size_t end = 0;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '"' && readJsonString(line, i, value, end)) {
            const std::string windows = windowsForm(value, maps);
            out += windows.empty() ? line.substr(i, end - i) : jsonString(windows);
            i = end;
            continue;
        }
        if (line[i] == '/' && (i == 0 || line[i - 1] != '/')) {
            end = line.find_first_of(" \t\"'", i);
            if (end == std::string::npos)
                end = line.size();
            const std::string windows = windowsForm(line.substr(i, end - i), maps);
            if (!windows.empty()) {
                out += windows;
                i = end;
                continue;
            }
        }
        out += line[i++];
    }
    return out;
}

void writeAll(HANDLE to, const std::string &text)
{
    DWORD written = 0;
    for (size_t at = 0; to && to != INVALID_HANDLE_VALUE && at < text.size(); at += written)
        if (!WriteFile(to, text.data() + at, DWORD(text.size() - at), &written, nullptr) || written == 0)
            return;
}

struct Stream {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE to = nullptr;
    std::string pending;
};

// Relays the whole lines (ended by "\n" or "\r") that have come since the last call; at the end,
// a last line without its line break too. True when anything came.
bool relay(Stream &stream, const std::vector<Map> &maps, bool atEnd)
{
    char buffer[65536];
    DWORD count = 0;
    bool got = false;
    while (ReadFile(stream.file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        stream.pending.append(buffer, count);
        got = true;
    }
    size_t start = 0;
    std::string text;
    for (size_t end; (end = stream.pending.find_first_of("\r\n", start)) != std::string::npos; start = end + 1)
        text += mapLine(stream.pending.substr(start, end - start), maps) + stream.pending[end];
    stream.pending.erase(0, start);
    if (atEnd && !stream.pending.empty()) {
        text += mapLine(stream.pending, maps);
        stream.pending.clear();
    }
    writeAll(stream.to, text);
    return got;
}

// --- Files of the session ----------------------------------------------------------------------

std::wstring quoted(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            result.append(backslashes * 2, L'\\');
            break;
        }
        result.append(argument[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        result += argument[i];
    }
    return result + L'"';
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string readFile(const std::wstring &path)
{
    std::string text;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[65536];
    DWORD count = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
        text.append(buffer, count);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return text;
}

// Written whole under another name, then renamed: the reader never sees a part.
bool writeFileWhole(const std::wstring &path, const std::string &text)
{
    const std::wstring partial = path + L".new";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    writeAll(file, text);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// --- FFmpeg's Windows programs, as the wrappers ask for them -----------------------------------

struct Tool {
    std::wstring name;    // "ffmpeg"
    std::wstring exe;     // the file to run
    std::wstring shownAs; // its name in the command line, as a yt-dlp.exe writes it
};

struct Run {
    HANDLE process;
    std::wstring folder;
};

// Starts the programs that wrappers have asked for since the last call: a folder in runs\ each,
// holding command.json, the tool's name and its arguments.
void startRequested(const std::wstring &runs, const std::vector<Tool> &tools, std::vector<std::wstring> &seen,
                    std::vector<Run> &running)
{
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((runs + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> found;
    do {
        if (entry.cFileName[0] != L'.')
            found.push_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);

    for (const std::wstring &name : found) {
        bool known = false;
        for (const std::wstring &old : seen)
            known |= old == name;
        if (known)
            continue;
        seen.push_back(name);
        const std::wstring folder = runs + L'\\' + name;
        const std::vector<std::string> command = readJsonList(readFile(folder + L"\\command.json"));
        const Tool *tool = nullptr;
        for (const Tool &candidate : tools)
            if (!command.empty() && candidate.name == wide(command[0]))
                tool = &candidate;

        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const HANDLE output = CreateFileW((folder + L"\\out").c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
        const HANDLE errors = CreateFileW((folder + L"\\err").c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
        const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, share, &inherit, OPEN_EXISTING, 0, nullptr);
        std::wstring commandLine = tool ? quoted(tool->shownAs) : L"";
        for (size_t i = 1; i < command.size(); ++i)
            commandLine += L' ' + quoted(wide(command[i]));
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = errors;
        PROCESS_INFORMATION info = {};
        // In this program's job, where there is one: it ends with this program.
        const bool started = tool
            && CreateProcessW(tool->exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &info);
        if (!started)
            writeAll(errors, "cannot start " + (command.empty() ? std::string("nothing") : command[0]) + "\n");
        CloseHandle(output);
        CloseHandle(errors);
        CloseHandle(input);
        if (!started) {
            writeFileWhole(folder + L"\\status", "127");
            continue;
        }
        CloseHandle(info.hThread);
        running.push_back({info.hProcess, folder});
    }
}

// Hands the exit status of each program that has ended to its wrapper.
void reportEnded(std::vector<Run> &running)
{
    for (size_t i = 0; i < running.size();) {
        DWORD status = 0;
        if (WaitForSingleObject(running[i].process, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(running[i].process, &status)) {
            ++i;
            continue;
        }
        writeFileWhole(running[i].folder + L"\\status", std::to_string(status));
        CloseHandle(running[i].process);
        running.erase(running.begin() + i);
    }
}

int fail(const std::string &text)
{
    writeAll(GetStdHandle(STD_ERROR_HANDLE), "ERROR: " + text + "\n");
    return 1;
}

// The environment's Windows paths (XDG_CONFIG_HOME, say), as a JSON object of their Unix forms.
std::string environmentPaths(std::vector<Map> &maps)
{
    std::string json = "{";
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const size_t equals = text.find(L'=', 1);
        if (equals == std::wstring::npos)
            continue;
        const std::wstring variable = text.substr(0, equals);
        const std::wstring value = text.substr(equals + 1);
        // The Unix side has a PATH of its own; other lists stay as they are.
        if (_wcsicmp(variable.c_str(), L"PATH") == 0 || !isWindowsPath(value) || value.find(L';') != std::wstring::npos)
            continue;
        const std::wstring translated = toUnix(value, maps);
        if (translated != value)
            json += (json.size() > 1 ? ", " : "") + jsonString(utf8(variable)) + ": "
                + jsonString(utf8(translated));
    }
    FreeEnvironmentStringsW(block);
    return json + '}';
}

} // namespace

int main()
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    wineUnixName = reinterpret_cast<UnixName>(reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    wineDosName = reinterpret_cast<DosName>(reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (!wineUnixName || !wineDosName)
        return fail("this program runs a Unix program, and so only under Wine");

    // This program's name and folder: the Unix program to run, and unixtool.py beside it.
    wchar_t self[32768];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, 32768);
    const std::wstring selfPath(self, selfLength);
    const size_t slash = selfPath.find_last_of(L"/\\");
    std::wstring name = selfPath.substr(slash + 1);
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0)
        name.resize(name.size() - 4);
    const std::string helper = unixPath(selfPath.substr(0, slash) + L"\\unixtool.py");
    const std::wstring python = dosPath("/usr/bin/python3");
    if (helper.empty() || python.empty())
        return fail("cannot find unixtool.py beside this program, or /usr/bin/python3");

    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);

    // Only the programs this one starts inherit handles: not those it was given.
    for (const DWORD standard : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(standard), HANDLE_FLAG_INHERIT, 0);

    std::string rootDrive;
    const std::wstring root = dosPath("/");
    if (root.size() >= 2 && root[1] == L':')
        rootDrive = utf8(root.substr(0, 2));

    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring session = std::wstring(temp) + L"clipwarden-unixtool-" + std::to_wstring(GetCurrentProcessId())
        + L'-' + std::to_wstring(GetTickCount64());
    if (!CreateDirectoryW(session.c_str(), nullptr))
        return fail("cannot make a session folder in %TEMP%");
    const std::string unixSession = unixPath(session);

    std::vector<Map> maps;
    std::vector<Tool> tools;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--ffmpeg-location" && i + 1 < argc) {
            arguments.push_back(utf8(argument));
            const std::wstring location = argv[++i];
            if (isFolder(location)) {
                // As a yt-dlp.exe names them: the folder as given, then the name without ".exe".
                for (const wchar_t *tool : {L"ffmpeg", L"ffprobe"}) {
                    const std::wstring exe = native(location) + L'\\' + tool + L".exe";
                    if (exists(exe))
                        tools.push_back({tool, exe, location + L'\\' + tool});
                }
                arguments.push_back(unixSession + "/tools");
            } else {
                arguments.push_back(utf8(isWindowsPath(location) ? toUnix(location, maps) : location));
            }
        } else if (argument.rfind(L"file:", 0) == 0 && isWindowsPath(argument.substr(5))) {
            arguments.push_back("file:" + utf8(toUnix(argument.substr(5), maps)));
        } else if (isWindowsPath(argument)) {
            arguments.push_back(utf8(toUnix(argument, maps)));
        } else {
            arguments.push_back(utf8(argument));
        }
    }
    const std::string environment = environmentPaths(maps);

    std::vector<std::string> toolNames;
    for (const Tool &tool : tools)
        toolNames.push_back(utf8(tool.name));
    std::string mapList = "[";
    for (const auto &[unix, windows] : maps)
        mapList += (mapList.size() > 1 ? ", " : "") + jsonList({unix, windows});
    mapList += ']';
    const std::string request = "{\"program\": " + jsonString("/usr/bin/" + utf8(name)) + ",\n \"arguments\": "
        + jsonList(arguments) + ",\n \"environment\": " + environment + ",\n \"maps\": " + mapList
        + ",\n \"root\": " + jsonString(rootDrive) + ",\n \"tools\": " + jsonList(toolNames) + "}\n";
    if (!writeFileWhole(session + L"\\request.json", request))
        return fail("cannot write into the session folder");

    // The session's path, in ASCII, is all that crosses on the command line.
    std::wstring commandLine = quoted(python) + L" -I " + quoted(wide(helper)) + L" run " + quoted(wide(unixSession));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return fail("cannot start python3");

    for (int waited = 0; !exists(session + L"\\started"); waited += 10) {
        if (waited > 60000)
            return fail("unixtool.py did not start");
        Sleep(10);
    }
    // Held open, never used: Wine closes it when this process ends, which the helper sees.
    const HANDLE alive = CreateFileW((session + L"\\alive").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (alive == INVALID_HANDLE_VALUE)
        return fail("cannot open the helper's FIFO");
    writeFileWhole(session + L"\\ready", "");

    Stream streams[2];
    const wchar_t *names[2] = {L"\\out", L"\\err"};
    const DWORD standard[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 2; ++i) {
        streams[i].file = CreateFileW((session + names[i]).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
        streams[i].to = GetStdHandle(standard[i]);
        if (streams[i].file == INVALID_HANDLE_VALUE)
            return fail("cannot read the helper's output");
    }
    const std::wstring status = session + L"\\status";
    const std::wstring runs = session + L"\\runs";
    std::vector<std::wstring> seen;
    std::vector<Run> running;
    for (;;) {
        // Checked before reading, so that the last read sees everything the program wrote.
        const bool ended = exists(status);
        bool got = false;
        for (Stream &stream : streams)
            got |= relay(stream, maps, ended);
        if (ended)
            break;
        startRequested(runs, tools, seen, running);
        reportEnded(running);
        if (!got)
            Sleep(10);
    }
    return std::atoi(readFile(status).c_str());
}
