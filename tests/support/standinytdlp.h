#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

// The stand-in yt-dlp's settings (see tests/fakeytdlp/main.cpp), in this process's environment
// for as long as the object lives, for every stand-in started meanwhile. When it goes, each
// variable it set is as it was before, set or unset: a check that fails half-way leaves no
// settings behind for the tests after it.
class StandInYtDlp
{
public:
    StandInYtDlp() = default;
    StandInYtDlp(StandInYtDlp &&other) noexcept;
    StandInYtDlp(const StandInYtDlp &) = delete;
    StandInYtDlp &operator=(const StandInYtDlp &) = delete;
    StandInYtDlp &operator=(StandInYtDlp &&) = delete;
    ~StandInYtDlp();

    // Text exactly as the stand-in is to read it; on Windows that is the system's code page.
    StandInYtDlp &setMode(const QByteArray &mode);
    StandInYtDlp &setStderr(const QByteArray &text);
    StandInYtDlp &setExit(const QByteArray &status);
    StandInYtDlp &setTitle(const QByteArray &title);
    StandInYtDlp &setVersion(const QByteArray &version);
    // Files and folders.
    StandInYtDlp &setLog(const QString &file);
    StandInYtDlp &setReady(const QString &file);
    StandInYtDlp &setSwap(const QString &path);

    // The folder of sample media every stand-in of this process saves from, for the rest of the
    // run: requests in save mode need it whichever object set their other settings.
    static void useSamples(const QString &folder);

private:
    void set(const QByteArray &name, const QByteArray &value);

    // Each variable set, with its value before the first time; nullopt where it was unset.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_before;
};
