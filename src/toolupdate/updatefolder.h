#pragma once

#include <memory>

#include <QString>

class QLockFile;

// ToolUpdate's private folder inside a tool folder, ".clipwarden-fetch-XXXXXX": a fetch downloads
// and unpacks only there. A lock file in it, "owner.lock" (a QLockFile), marks it as owned by this
// running program, so that a
// program killed half-way leaves a folder that the next fetch recognises as a leftover, while the
// folder of a fetch still running is never taken for one.
class UpdateFolder
{
public:
    // Makes a fresh folder inside toolFolder, which must exist, and takes its lock. isValid() says
    // whether both worked.
    explicit UpdateFolder(const QString &toolFolder);
    // Removes the folder with everything in it, the lock last, never following a link inside it.
    ~UpdateFolder();

    UpdateFolder(const UpdateFolder &) = delete;
    UpdateFolder &operator=(const UpdateFolder &) = delete;

    bool isValid() const { return m_lock != nullptr; }
    QString errorString() const { return m_error; } // why it is not valid, in a few words
    QString path() const { return m_path; }

    // Removes the fetch folders in toolFolder that a program left behind when it died: only real
    // folders (no links) holding a lock file whose owner no longer runs. Never one that a running
    // program owns, one without a lock file, nor anything a link leads to.
    static void removeLeftovers(const QString &toolFolder);

private:
    QString m_path;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
};
