#pragma once

#include <memory>

#include <QString>

class QLockFile;

// A request's private folder inside the save folder, ".clipwarden-<random>": yt-dlp writes only
// there, so nothing the save folder held before can be seen, resumed, converted, overwritten or
// deleted by it. The folder itself is made by yt-dlp when it starts writing; lock() then marks it
// as owned by this running program, so that no other request takes it for a leftover.
class StagingFolder
{
public:
    // Picks a fresh name inside saveFolder (absolute); creates nothing.
    explicit StagingFolder(const QString &saveFolder);
    // Removes the folder with everything in it.
    ~StagingFolder();

    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    QString path() const { return m_path; }

    // Creates the folder if yt-dlp has not yet, and the lock file in it. False where it cannot.
    bool lock();

    // Removes the folder with everything in it, and nothing else. Safe to call again.
    void remove();

    // Removes the staging folders in saveFolder that a program left behind when it died: only
    // those whose lock file says that their owner no longer runs. Never one that a running
    // program owns, and nothing that is not a staging folder.
    static void removeLeftovers(const QString &saveFolder);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
