#include "stagedmedia.h"

#include <QFileInfo>

#include "failurecauses.h"
#include "shownpath.h"
#include "stagingfolder.h"

namespace {

// What the user must know of a download kept after a failure.
QString keptText(const QString &file)
{
    const QFileInfo kept(file);
    return QStringLiteral("What was downloaded is whole and was kept as “%1” in %2.")
        .arg(kept.fileName(), shownPath(kept.path()));
}

JobResult withNote(const JobResult &result, const QString &note)
{
    return JobResult::failure(result.errorText + QStringLiteral("\n\n") + note, result.details);
}

} // namespace

StagedMedia::StagedMedia(std::unique_ptr<StagingFolder> staging, const QString &title)
    : m_staging(std::move(staging))
    , m_title(title)
    , m_saveFolder(m_staging->saveFolder())
{
}

StagedMedia::~StagedMedia()
{
    m_staging->remove();
    // A request that saved nothing leaves no trace, not even the save folder it made.
    if (!m_movedOut)
        m_staging->removeCreatedFolders();
}

QString StagedMedia::path(const QString &name) const
{
    return name.isEmpty() ? QString() : m_staging->path() + u'/' + name;
}

Result<FilePlacement::Placed> StagedMedia::moveOut(const QString &name)
{
    Result<FilePlacement::Placed> moved =
        m_staging->moveOut(name, FilePlacement::fileStem(m_title), QFileInfo(name).suffix());
    m_movedOut = m_movedOut || moved.has_value();
    return moved;
}

SavedMedia saveChecked(StagedMedia &staged, const JobResult &check, bool downloadWhole)
{
    SavedMedia saved;
    if (!check.succeeded()) {
        saved.result = check;
        // The conversion fell short; what it was made from is the user's, if it is whole.
        if (downloadWhole && !staged.downloaded.isEmpty() && staged.downloaded != staged.finished)
            if (const auto kept = staged.moveOut(staged.downloaded))
                saved.result = withNote(check, keptText(kept->path));
        return saved;
    }
    const Result<FilePlacement::Placed> placed = staged.moveOut(staged.finished);
    if (!placed) {
        saved.result = JobResult::failure(QStringLiteral("The download finished, but the file could not be put into %1: %2")
                                              .arg(shownPath(staged.saveFolder()), placed.error()));
        return saved;
    }
    saved.result = JobResult::success();
    saved.file = placed->path;
    saved.name = placed->kind;
    return saved;
}

JobResult keepAfterFailure(StagedMedia &staged, const QString &candidate, const JobResult &fetch, bool whole)
{
    if (!whole)
        // yt-dlp's words stay behind the sentence, whatever they were.
        return JobResult::failure(FailureCauses::diagnosisOf(FailureCauses::Cause::DownloadIncomplete, {}).sentence,
                                  fetch.details.isEmpty() ? fetch.errorText : fetch.details);
    // Where it cannot be moved out, the failure already said what went wrong, and it goes with
    // the staging folder.
    if (const auto kept = staged.moveOut(candidate))
        return withNote(fetch, keptText(kept->path));
    return fetch;
}
