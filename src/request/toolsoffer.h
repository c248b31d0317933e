#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include "failurecauses.h"
#include "fetchtools.h"
#include "tool.h"

class MessagePresenter;
class ToolFetch;

// Asks the user whether to fetch the current yt-dlp (and Deno, where no usable one is found; and on
// Windows FFmpeg, where it is missing) and, on Yes, fetches them. Asked before a request its tools
// cannot serve (calledForBefore()) or after one that failed for want of them (calledFor()); never
// again in this run once the user said No. A fetch that fails or is cancelled is told in a box of
// its own; a fetch that succeeds shows nothing, since the request then runs with the new tools.
class ToolsOffer : public QObject
{
    Q_OBJECT

public:
    using UpdateFactory = std::function<std::unique_ptr<ToolFetch>()>;

    // How an offer ended, for the request that made it.
    enum class Outcome {
        Declined,    // No, now or earlier in this run
        Fetched,     // the tools are in place
        FetchFailed, // the tools in place are as they were; the user has been told why
        Cancelled,   // the fetch was cancelled; the user has been told
    };
    Q_ENUM(Outcome)

    // makeUpdate gives the fetch to run; by default one from the real release pages, through the
    // tool-update module, which only a fetch loads.
    explicit ToolsOffer(MessagePresenter &messages, UpdateFactory makeUpdate = {}, QObject *parent = nullptr);
    ~ToolsOffer() override;

    // Whether a failed request calls for the offer: no yt-dlp was found; on Windows, where
    // Clipwarden fetches FFmpeg too, no FFmpeg was found; or the failure is one a
    // newer yt-dlp may mend (see FailureCauses) and the yt-dlp in use is more than 90 days old on
    // today, or it found no JavaScript runtime. ytDlpVersion is empty where it is not known.
    static bool calledFor(const FetchTools &tools, const std::optional<FailureCauses::Diagnosis> &diagnosis,
                          const QString &ytDlpVersion, const QDate &today);

    // No request can run with these tools: yt-dlp, or on Windows FFmpeg, is missing.
    static bool lacksTools(const FetchTools &tools);

    // Whether a request for url should wait for the offer before it starts: no request can run
    // (lacksTools()), or url is YouTube's and the yt-dlp found is more than 90 days old on today,
    // or is one that needs a JavaScript runtime (YtDlpVersion) and no usable Deno is found. An
    // unknown version alone calls for nothing: the request runs, and its failure may.
    static bool calledForBefore(const FetchTools &tools, const QString &url, const QString &ytDlpVersion,
                                bool denoUsable, const QDate &today);

    // Makes the offer, unless the user declined it before in this run: what is missing or too old
    // (where anything is; ytDlpVersion as the yt-dlp found printed it, empty where not known), what
    // would be fetched, from where and how large, in one question. Deno is offered for YouTube's
    // addresses (url) alone, and only where denoUsable is false. Returns at once; finished()
    // follows from the event loop once the user has answered and any fetch has ended (and, where
    // it failed, been reported).
    void offer(const FetchTools &tools, const QString &url, bool denoUsable, const QString &ytDlpVersion = {});

    bool isRunning() const { return m_running; }
    bool wasDeclined() const { return m_declined; }

    // Ends a running fetch; the tools in place stay as they were, and the user is told so.
    void cancel();

    // Ends a running fetch and shows nothing: the window is going away.
    void abandon();

Q_SIGNALS:
    void progress(Tool tool, int percent);
    // The fetch the user said Yes to began; it ended without success, and its box opens next.
    void fetchStarted();
    void fetchEnded();
    // New tools are in place: what was learned about the old ones no longer holds.
    void toolsChanged();
    void finished(ToolsOffer::Outcome outcome);

private:
    void ask();
    void onUpdateFinished();
    void end(Outcome outcome);

    MessagePresenter &m_messages;
    UpdateFactory m_makeUpdate;
    std::unique_ptr<ToolFetch> m_update;
    QList<Tool> m_tools;
    QString m_missing;
    bool m_declined = false;
    bool m_running = false;
};
