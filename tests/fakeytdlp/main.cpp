// A stand-in for yt-dlp that misbehaves on request, for the tests that need a child which fails,
// hangs, crashes or lies. What it does comes from the environment:
//   FAKE_YTDLP_MODE    fail | exit | save | progress | hang | crash   (default: fail)
//                      progress: reports 0..100 % over about two seconds, then saves
//   FAKE_YTDLP_STDERR  text written to standard error before exiting
//   FAKE_YTDLP_EXIT    exit status (fail: 1, exit: 0)
//   FAKE_YTDLP_TITLE   save, progress: the title it reports (default "Clip"); it writes
//                      media.<ext> into the folder of its --output template, as yt-dlp does
//   FAKE_YTDLP_VERSION what --version prints (default 2099.01.01); "hang": it never answers
//   FAKE_YTDLP_LOG     a file each run appends its arguments to, one per line
//   FAKE_YTDLP_READY   hang: a file the grandchild creates once it runs
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::string env(const char *name, const char *fallback = "")
{
    const char *value = std::getenv(name);
    return value ? value : fallback;
}

std::string argumentAfter(int argc, char *argv[], const char *option)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return argv[i + 1];
    return {};
}

// The folder of the --output template, with Clipwarden's escapes for "%" and "$" undone.
std::string outputFolder(int argc, char *argv[])
{
    std::string folder = argumentAfter(argc, argv, "--output");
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

[[noreturn]] void sleepForever()
{
    for (;;)
        pause();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--fake-sleep") == 0) {
        if (const std::string ready = env("FAKE_YTDLP_READY"); !ready.empty())
            std::ofstream(ready) << getpid() << '\n';
        sleepForever();
    }

    if (const std::string log = env("FAKE_YTDLP_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        out << "--end--\n";
    }

    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        if (env("FAKE_YTDLP_VERSION") == "hang")
            sleepForever();
        std::printf("%s\n", env("FAKE_YTDLP_VERSION", "2099.01.01").c_str());
        return 0;
    }

    const std::string mode = env("FAKE_YTDLP_MODE", "fail");
    std::fputs(env("FAKE_YTDLP_STDERR").c_str(), stderr);
    std::fflush(stderr);

    if (mode == "exit")
        return exitStatus(0);
    if (mode == "save" || mode == "progress") {
        const std::string folder = outputFolder(argc, argv);
        const std::string audio = argumentAfter(argc, argv, "--audio-format");
        const std::string path = folder + "/media." + (audio.empty() ? "mp4" : audio);
        std::printf("[clipwarden] title %s\n", jsonString(env("FAKE_YTDLP_TITLE", "Clip")).c_str());
        std::fflush(stdout);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return 1;
        if (mode == "progress") {
            for (int percent = 0; percent <= 100; percent += 5) {
                std::printf("[clipwarden] progress %d 100 NA\n", percent);
                std::fflush(stdout);
                usleep(100 * 1000);
            }
        }
        std::ofstream(path) << "fake media\n";
        std::printf("[clipwarden] downloaded %s\n", jsonString(path).c_str());
        std::printf("[clipwarden] saved %s\n", jsonString(path).c_str());
        return 0;
    }
    if (mode == "crash")
        std::abort();
    if (mode == "hang") {
        // A grandchild, as FFmpeg is to yt-dlp, with the same arguments so that a test finds it as
        // it finds its parent; both pids go out too.
        const pid_t child = fork();
        if (child == 0) {
            std::vector<char *> arguments{argv[0], const_cast<char *>("--fake-sleep")};
            arguments.insert(arguments.end(), argv + 1, argv + argc);
            arguments.push_back(nullptr);
            execv(argv[0], arguments.data());
            _exit(127);
        }
        std::printf("[fake] pids %d %d\n", static_cast<int>(getpid()), static_cast<int>(child));
        std::fflush(stdout);
        sleepForever();
    }
    return exitStatus(1);
}
