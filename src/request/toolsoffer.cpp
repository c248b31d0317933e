#include "toolsoffer.h"

#include "ytdlpversion.h"

namespace ToolsOffer {

namespace {

using FailureCauses::Cause;

QString offerText(const QList<Tool> &tools, const QString &missing)
{
    // The sizes are those of the release files, which change a little from release to release.
    QString text = missing.isEmpty() ? QString() : missing + QStringLiteral("\n\n");
    text += tools.size() > 1
        ? QStringLiteral("Clipwarden can fetch current versions of the two programs it needs for YouTube:\n")
        : QStringLiteral("Clipwarden can fetch the current version of the program that fetches the videos:\n");
    for (const Tool tool : tools) {
        switch (tool) {
        case Tool::YtDlp:
            text += QStringLiteral("\n• yt-dlp, which fetches the videos: from its official releases on "
                                   "github.com/yt-dlp/yt-dlp, about 35 MB");
            break;
        case Tool::Deno:
            text += QStringLiteral("\n• Deno, the JavaScript runtime yt-dlp needs for YouTube: its makers' build "
                                   "from the npm registry, registry.npmjs.org, about 42 MB");
            break;
        }
    }
    // yt-dlp's makers sign their releases; Deno's build is signed by the registry that serves it.
    text += tools.contains(Tool::Deno)
        ? QStringLiteral("\n\nyt-dlp is checked against its maintainers' signature, Deno against the npm "
                         "registry's; both are kept for Clipwarden alone, and nothing else on this computer "
                         "changes. Fetch them now?")
        : QStringLiteral("\n\nIt is checked against its maintainers' signature and kept for Clipwarden alone; "
                         "nothing else on this computer changes. Fetch it now?");
    return text;
}

// What is missing for any request, in a sentence; empty where nothing is. FFmpeg is not fetched:
// where it is missing, the request says how to put it back.
QString missingText(const ToolPaths &tools)
{
    return tools.ytDlp.isEmpty() ? QStringLiteral("yt-dlp, the program that fetches the media, was not found.")
                                 : QString();
}

} // namespace

bool calledFor(const ToolPaths &tools, const std::optional<FailureCauses::Diagnosis> &diagnosis,
               const QString &ytDlpVersion, const QDate &today)
{
    if (tools.ytDlp.isEmpty())
        return true;
    if (!diagnosis || !diagnosis->updateMayHelp)
        return false;
    return YtDlpVersion::isOutdated(ytDlpVersion, today) || diagnosis->cause == Cause::ChallengeUnsolved;
}

bool lacksTools(const ToolPaths &tools)
{
    return !missingText(tools).isEmpty();
}

bool calledForBefore(const ToolPaths &tools, const QString &url, const QString &ytDlpVersion, bool denoUsable,
                     const QDate &today)
{
    if (lacksTools(tools))
        return true;
    if (!FailureCauses::isKnownVideoSite(url))
        return false;
    return YtDlpVersion::isOutdated(ytDlpVersion, today)
        || (YtDlpVersion::needsJavaScriptRuntime(ytDlpVersion) && !denoUsable);
}

Offer offer(const ToolPaths &tools, const QString &url, bool denoUsable, const QString &ytDlpVersion, const QDate &today)
{
    const bool youTube = FailureCauses::isKnownVideoSite(url);
    Offer offer;
    offer.tools = {Tool::YtDlp};
    // Deno serves YouTube only: an address elsewhere does not call for it.
    if (youTube && !denoUsable)
        offer.tools += Tool::Deno;
    QString missing = missingText(tools);
    // Why a yt-dlp that is there is not enough, in the words the user can check.
    if (missing.isEmpty() && YtDlpVersion::isOutdated(ytDlpVersion, today))
        missing = QStringLiteral("The yt-dlp found is version %1, %2 days old, and video sites often refuse "
                                 "versions that old.")
                      .arg(ytDlpVersion.trimmed())
                      .arg(*YtDlpVersion::ageInDays(ytDlpVersion, today));
    else if (missing.isEmpty() && youTube && !denoUsable && YtDlpVersion::needsJavaScriptRuntime(ytDlpVersion))
        missing = QStringLiteral("The yt-dlp found needs a JavaScript runtime for YouTube, and none was found.");
    offer.title = QStringLiteral("Get current tools");
    offer.question = offerText(offer.tools, missing);
    return offer;
}

} // namespace ToolsOffer
