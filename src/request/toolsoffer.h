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
#include "toolprobe.h"

class MessagePresenter;
class ToolFetch;

// After a request failed for want of a current yt-dlp, asks the user whether to fetch the current
// yt-dlp (and Deno, where no usable one is found; and on Windows FFmpeg, where it is missing)
// and, on Yes, fetches them and says which versions are now in place. Never asks without a failed request, and not again in this run once
// the user said No.
class ToolsOffer : public QObject
{
    Q_OBJECT

public:
    using UpdateFactory = std::function<std::unique_ptr<ToolFetch>()>;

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

    // Makes the offer, unless the user declined it before in this run: what is missing (where
    // anything is), what would be fetched, from where and how large, in one question. Deno is
    // offered for YouTube's addresses (url) alone. Returns at once; finished() follows from the
    // event loop once the user has answered and any fetch has ended and been reported.
    void offer(const FetchTools &tools, const QString &url);

    bool isRunning() const { return m_running; }
    bool wasDeclined() const { return m_declined; }

    // Ends a running fetch; the tools in place stay as they were, and the user is told so.
    void cancel();

    // Ends a running fetch and shows nothing: the window is going away.
    void abandon();

Q_SIGNALS:
    void progress(Tool tool, int percent);
    // The fetch the user said Yes to began, and ended (before its outcome box opens).
    void fetchStarted();
    void fetchEnded();
    // New tools are in place: what was learned about the old ones no longer holds.
    void toolsChanged();
    void finished();

private:
    void ask(bool denoUsable);
    void onUpdateFinished();
    void end();

    MessagePresenter &m_messages;
    UpdateFactory m_makeUpdate;
    std::unique_ptr<ToolProbe> m_denoProbe;
    std::unique_ptr<ToolFetch> m_update;
    QList<Tool> m_tools;
    QString m_missing;
    bool m_ffmpegWanted = false;
    bool m_declined = false;
    bool m_running = false;
};
