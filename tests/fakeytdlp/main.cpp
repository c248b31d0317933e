// A stand-in for yt-dlp that misbehaves on request, for the tests that need a child which fails,
// hangs, crashes or lies. What it does comes from the environment:
//   FAKE_YTDLP_MODE    fail | exit | save | progress | hang | crash | broken | where-is-deno |
//                      fails-naming-deno | live (default: fail)
//                      progress: reports 0..100 % over about two seconds, then saves
//                      fragments: reports pieces out of order, as yt-dlp fetching four at a
//                      time does, and once a size it does not know, then saves
//                      broken: fails like "fail" on every run, --version too
//                      where-is-deno: prints the deno program that PATH leads to
//                      fails-naming-deno: fails, saying "ERROR: deno is <that program>"
//                      live: says the video is a live stream still running, and saves nothing
//   FAKE_YTDLP_STDERR  text written to standard error before exiting; "{output}" in it stands for
//                      the folder of its --output template
//   FAKE_YTDLP_EXIT    exit status (fail: 1, exit: 0)
//   FAKE_YTDLP_TITLE   save, progress: the title it reports (default "Clip"); it writes
//                      media.<ext> into the folder of its --output template, as yt-dlp does
//   FAKE_YTDLP_SAMPLES save, progress: a folder whose sample.<ext> it copies there; without it,
//                      media.<ext> holds a line of text
//   FAKE_YTDLP_VERSION what --version (or -version) prints (default 2099.01.01); "hang": it never
//                      answers
//   FAKE_YTDLP_LOG     a file each run appends its arguments to, one per line
//   FAKE_YTDLP_READY   hang: a file the grandchild creates once it runs
//   FAKE_YTDLP_SWAP    save, progress, fail, hang: first, as someone racing it in a shared folder
//                      would, renames the folder of its --output template away (to its name
//                      with "-moved") and puts a link to this path in its place; fail then
//                      leaves a part file behind
// A copy of this program can carry its own settings, which win over the environment's: after a
// line "--fake-tool--" appended to its file, one NAME=value per line ("\n" in a value stands for
// a line break). That is how a test makes a fetched tool of any name that runs on Windows too.
//
// Standard C++ but for starting the grandchild and learning process ids. On Windows its text
// output ends lines with "\r\n", as a real yt-dlp.exe does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}
#endif

fs::path pathFromUtf8(const std::string &text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The program's own file.
fs::path selfPath(const char *argv0)
{
#ifdef _WIN32
    (void)argv0;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self);
#else
    return fs::path(argv0);
#endif
}

// The settings appended to this copy of the program, if any.
std::map<std::string, std::string> appendedSettings(const fs::path &self)
{
    std::map<std::string, std::string> settings;
    std::ifstream file(self, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string marker = "\n--fake-tool--\n";
    const size_t at = content.rfind(marker);
    if (at == std::string::npos)
        return settings;
    std::istringstream lines(content.substr(at + marker.size()));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        for (size_t escape = value.find("\\n"); escape != std::string::npos; escape = value.find("\\n", escape + 1))
            value.replace(escape, 2, "\n");
        settings[line.substr(0, equals)] = value;
    }
    return settings;
}

std::map<std::string, std::string> g_settings;

std::string env(const char *name, const char *fallback = "")
{
    if (const auto setting = g_settings.find(name); setting != g_settings.end())
        return setting->second;
#ifdef _WIN32
    // The environment is UTF-16 on Windows; the texts go on as UTF-8, like yt-dlp's output.
    const std::wstring wideName(name, name + std::strlen(name));
    const wchar_t *value = _wgetenv(wideName.c_str());
    return value ? utf8(value) : fallback;
#else
    const char *value = std::getenv(name);
    return value ? value : fallback;
#endif
}

// The arguments after the program's name, in UTF-8.
std::vector<std::string> argumentsOf(int argc, char *argv[])
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8(wide[i]));
    LocalFree(wide);
    return arguments;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

long processId()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

std::string argumentAfter(const std::vector<std::string> &arguments, const char *option)
{
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == option)
            return arguments[i + 1];
    return {};
}

// The folder of the --output template, with Clipwarden's escapes for "%" and "$" undone.
std::string outputFolder(const std::vector<std::string> &arguments)
{
    std::string folder = argumentAfter(arguments, "--output");
    folder = folder.substr(0, folder.rfind('/'));
    const std::pair<std::string, std::string> escapes[] = {{"%(clipwarden_literal|$)s", "$"}, {"%%", "%"}};
    for (const auto &[from, to] : escapes)
        for (size_t at = folder.find(from); at != std::string::npos; at = folder.find(from, at + to.size()))
            folder.replace(at, from.size(), to);
    return folder;
}

int exitStatus(int fallback)
{
    const std::string value = env("FAKE_YTDLP_EXIT");
    return value.empty() ? fallback : std::atoi(value.c_str());
}

// A title or path as yt-dlp's "j" conversion prints it in our tagged lines.
std::string jsonString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

// The deno program the first PATH folder that holds one leads to, as yt-dlp would find it.
std::string denoOnPath()
{
#ifdef _WIN32
    const char separator = ';';
    const char *name = "deno.exe";
#else
    const char separator = ':';
    const char *name = "deno";
#endif
    std::istringstream folders(env("PATH"));
    for (std::string folder; std::getline(folders, folder, separator);) {
        const fs::path candidate = pathFromUtf8(folder) / name;
        std::error_code error;
        if (!folder.empty() && fs::is_regular_file(candidate, error))
            return pathToUtf8(candidate);
    }
    return {};
}

[[noreturn]] void sleepForever()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Starts this program again with "--fake-sleep" before the same arguments, as yt-dlp starts
// FFmpeg; returns its process id, or -1.
long startGrandchild(int argc, char *argv[])
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    // The command line as it came, with the program's own name swapped for the option: every
    // argument reaches the grandchild as the parent got it.
    const std::wstring line = GetCommandLineW();
    size_t rest = line.empty() || line[0] != L'"' ? line.find(L' ') : line.find(L'"', 1);
    rest = rest == std::wstring::npos ? line.size() : rest + (line[0] == L'"' ? 1 : 0);
    const std::wstring self = selfPath(nullptr).wstring();
    std::wstring command = L"\"" + self + L"\" --fake-sleep" + line.substr(rest);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(process.dwProcessId);
#else
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char *> arguments{argv[0], const_cast<char *>("--fake-sleep")};
        arguments.insert(arguments.end(), argv + 1, argv + argc);
        arguments.push_back(nullptr);
        execv(argv[0], arguments.data());
        _exit(127);
    }
    return static_cast<long>(child);
#endif
}

// Resolves the output folder as the system sees it (it may be reached through /proc), renames it
// away and leaves a link to target at its name. Failing to is no error: a folder held open on
// Windows cannot be renamed.
void swapOutputFolder(const std::vector<std::string> &arguments, const std::string &target)
{
    std::error_code error;
    const fs::path real = fs::canonical(pathFromUtf8(outputFolder(arguments)), error);
    if (error)
        return;
    fs::path moved = real;
    moved += "-moved";
    fs::rename(real, moved, error);
    if (!error)
        fs::create_directory_symlink(pathFromUtf8(target), real, error);
}

} // namespace

int main(int argc, char *argv[])
{
    g_settings = appendedSettings(selfPath(argv[0]));
    const std::vector<std::string> arguments = argumentsOf(argc, argv);

    if (!arguments.empty() && arguments[0] == "--fake-sleep") {
        if (const std::string ready = env("FAKE_YTDLP_READY"); !ready.empty())
            std::ofstream(pathFromUtf8(ready)) << processId() << '\n';
        sleepForever();
    }

    if (const std::string log = env("FAKE_YTDLP_LOG"); !log.empty()) {
        // Binary: the same bytes on every platform, '\n' at each line's end.
        std::ofstream out(pathFromUtf8(log), std::ios::app | std::ios::binary);
        for (const std::string &argument : arguments)
            out << argument << '\n';
        out << "--end--\n";
    }

    const std::string mode = env("FAKE_YTDLP_MODE", "fail");
    // "-version" as FFmpeg's programs take it, for a copy standing in for one of them.
    if (arguments.size() == 1 && (arguments[0] == "--version" || arguments[0] == "-version") && mode != "broken") {
        if (env("FAKE_YTDLP_VERSION") == "hang")
            sleepForever();
        std::printf("%s\n", env("FAKE_YTDLP_VERSION", "2099.01.01").c_str());
        return 0;
    }

    std::string said = env("FAKE_YTDLP_STDERR");
    for (size_t at = said.find("{output}"); at != std::string::npos; at = said.find("{output}"))
        said.replace(at, 8, outputFolder(arguments));
    std::fputs(said.c_str(), stderr);
    std::fflush(stderr);
    if (const std::string target = env("FAKE_YTDLP_SWAP"); !target.empty()) {
        swapOutputFolder(arguments, target);
        if (mode == "fail")
            std::ofstream(pathFromUtf8(outputFolder(arguments) + "/media.mp4.part"), std::ios::binary) << "part\n";
    }

    if (mode == "exit")
        return exitStatus(0);
    // A live stream still running, which yt-dlp's filter turns away: it says so, and saves nothing.
    if (mode == "live") {
        std::printf("[clipwarden] live \"is_live\"\n");
        return 0;
    }
    if (mode == "where-is-deno") {
        std::printf("%s\n", denoOnPath().c_str());
        return 0;
    }
    if (mode == "fails-naming-deno") {
        std::fprintf(stderr, "ERROR: deno is %s\n", denoOnPath().c_str());
        return 1;
    }
    if (mode == "save" || mode == "progress" || mode == "fragments") {
        const std::string folder = outputFolder(arguments);
        const std::string audio = argumentAfter(arguments, "--audio-format");
        const std::string path = folder + "/media." + (audio.empty() ? "mp4" : audio);
        std::printf("[clipwarden] title %s\n", jsonString(env("FAKE_YTDLP_TITLE", "Clip")).c_str());
        std::fflush(stdout);
        // With its parents, as yt-dlp makes it.
        std::error_code error;
        fs::create_directories(pathFromUtf8(folder), error);
        if (error && !fs::exists(pathFromUtf8(folder), error))
            return 1;
        if (mode == "fragments") {
            for (const char *piece : {"1", "3", "2", "5", "4", "NA", "7", "6", "8"}) {
                std::printf("[clipwarden] progress 4096 NA NA %s 8\n", piece);
                std::fflush(stdout);
            }
        }
        if (mode == "progress") {
            for (int percent = 0; percent <= 100; percent += 5) {
                std::printf("[clipwarden] progress %d 100 NA NA NA\n", percent);
                std::fflush(stdout);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        // Real media where the test gives some, so that the file passes the check of what is saved.
        if (const std::string samples = env("FAKE_YTDLP_SAMPLES"); !samples.empty()) {
            const std::string ext = audio.empty() ? "mp4" : audio;
            fs::copy_file(pathFromUtf8(samples + "/sample." + ext), pathFromUtf8(path),
                          fs::copy_options::overwrite_existing, error);
            if (error)
                return 1;
        } else {
            std::ofstream(pathFromUtf8(path), std::ios::binary) << "fake media\n";
        }
        std::printf("[clipwarden] downloaded %s\n", jsonString(path).c_str());
        std::printf("[clipwarden] saved %s\n", jsonString(path).c_str());
        return 0;
    }
    if (mode == "crash") {
#ifdef _WIN32
        // The status an access violation ends a process with, without waking a crash debugger.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
#endif
        std::abort();
    }
    if (mode == "hang") {
        // A grandchild, as FFmpeg is to yt-dlp, with the same arguments so that a test finds it as
        // it finds its parent; both pids go out too.
        const long child = startGrandchild(argc, argv);
        std::printf("[fake] pids %ld %ld\n", processId(), child);
        std::fflush(stdout);
        sleepForever();
    }
    return exitStatus(1);
}
