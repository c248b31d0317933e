#pragma once

#include <optional>

#include <QDate>
#include <QList>
#include <QString>

#include "failurecauses.h"
#include "tool.h"
#include "toolpaths.h"

// When to offer the user current tools (yt-dlp, and Deno where no usable one is found), and the
// question that offers them. Asked before a request
// its tools cannot serve (calledForBefore()) or after one that failed for want of them
// (calledFor()); never again in a run once the user said No (the request's to remember).
namespace ToolsOffer {

// Whether a failed request calls for the offer: no yt-dlp was found, or the failure is one a
// newer yt-dlp may mend (see FailureCauses) and the yt-dlp in use is more than 90 days old on today, or it found no
// JavaScript runtime. ytDlpVersion is empty where it is not known.
bool calledFor(const ToolPaths &tools, const std::optional<FailureCauses::Diagnosis> &diagnosis,
               const QString &ytDlpVersion, const QDate &today);

// No request can run with these tools: yt-dlp is missing.
bool lacksTools(const ToolPaths &tools);

// Whether a request for url should wait for the offer before it starts: no request can run
// (lacksTools()), or url is YouTube's and the yt-dlp found is more than 90 days old on today,
// or is one that needs a JavaScript runtime (YtDlpVersion) and no usable Deno is found. An
// unknown version alone calls for nothing: the request runs, and its failure may.
bool calledForBefore(const ToolPaths &tools, const QString &url, const QString &ytDlpVersion, bool denoUsable,
                     const QDate &today);

// The offer for a request for url: what would be fetched, and the one question that says what is
// missing or too old (where anything is; ytDlpVersion as the yt-dlp found printed it, empty where
// not known), what would be fetched, from where and how large. Deno is offered for YouTube's
// addresses alone, and only where denoUsable is false.
struct Offer
{
    QList<Tool> tools;
    QString title;
    QString question;
};
Offer offer(const ToolPaths &tools, const QString &url, bool denoUsable, const QString &ytDlpVersion, const QDate &today);

} // namespace ToolsOffer
