#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "fileplacement.h"
#include "result.h"

class QLockFile;

// A request's private folder inside the save folder, ".clipwarden-<random>": yt-dlp writes only
// there, so nothing the save folder held before can be seen, resumed, converted, overwritten or
// deleted by it.
//
// The folder is this program's from the moment it exists until it is gone, whatever anyone does
// to the names in the save folder: it is made exclusively, readable by its owner only, and held
// open. Everything inside it is removed, and the finished file moved out, relative to that open
// folder, never through a name that someone may have swapped for a link; the folder itself is
// removed by its name only while that name still leads to it. On Linux, path() names the open
// folder itself (through /proc), so yt-dlp and FFmpeg write into it even if it was renamed away.
class StagingFolder
{
public:
    // Makes saveFolder (absolute) with any missing parents, then a new staging folder inside it,
    // locked as owned by this running program. On failure, leaves no folder it made and says why,
    // in a sentence for the user. names gives the names to try, each a ".clipwarden-" one; random
    // ones by default.
    using NameSource = std::function<QString()>;
    static Result<std::unique_ptr<StagingFolder>> create(const QString &saveFolder, const NameSource &names = {});

    // Removes the staging folder with everything in it.
    ~StagingFolder();

    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    // The path that leads into the staging folder: the one to give yt-dlp.
    QString path() const;
    // Its name in the save folder, ".clipwarden-<random>".
    QString name() const { return m_name; }
    // The save folder it is in: absolute and clean.
    QString saveFolder() const { return m_saveFolder; }

    // The name of file inside the staging folder, where file (as yt-dlp reported it) is a regular
    // file directly in it, not a link; otherwise empty.
    QString entryName(const QString &file) const;

    // Moves the entry name into the save folder as "stem.ext", or the first free "stem (n).ext",
    // never replacing anything, with a plainer name where the save folder's disk refuses that one
    // (see FilePlacement::moveWithoutReplacing), and one short enough that the whole path stays
    // within what the system allows. Returns the new file's path in the save folder; on failure
    // the reason, a clause to follow a colon.
    Result<FilePlacement::Placed> moveOut(const QString &name, const QString &stem, const QString &extension) const;

    // Removes the staging folder with everything in it, and nothing else. Safe to call again.
    void remove();

    // Removes the folders create() made for the save folder and its parents, deepest first, as
    // far as they are empty. For a request that ended without a file.
    void removeCreatedFolders();

    // Removes the staging folders in saveFolder that a program left behind when it died: only
    // those whose lock says that their owner no longer runs. Never one that a running program
    // owns, nothing that is not a staging folder, and never anything behind a link.
    static void removeLeftovers(const QString &saveFolder);

private:
    struct Handles; // the platform's open folders
    struct HandlesDeleter
    {
        void operator()(Handles *handles) const;
    };

    StagingFolder();
    Result<> makeSaveFolder();
    // Makes the folder m_name in the save folder and opens it. NameTaken: something is at that
    // name (or came there before the folder could be opened); another name may do.
    enum class Made { Opened, NameTaken };
    Result<Made> makeAndOpen();
    void removeContentsButLock();
    void removeEmptyFolder();

    QString m_saveFolder;
    QString m_name;
    QStringList m_createdFolders; // parents first
    std::unique_ptr<Handles, HandlesDeleter> m_handles;
    std::unique_ptr<QLockFile> m_lock;
};
