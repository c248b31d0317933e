#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "job.h"
#include "toolpaths.h"
#include "ytdlpversionprobe.h"

class ToolProbe;

// What the tools in place can serve, learned without the network: the version of the yt-dlp found
// and whether the Deno found is one yt-dlp can use (2.3 or newer). Each is learned once per run
// and per program (one "--version" child each, in the background) and kept until forget(), which
// new tools call for.
class ToolReadiness : public QObject
{
    Q_OBJECT

public:
    explicit ToolReadiness(QObject *parent = nullptr);
    ~ToolReadiness() override;

    // Starts learning about tools.ytDlp and tools.deno, where they are not known or being learned
    // already; a program that changed is learned afresh. Returns at once.
    void learn(const ToolPaths &tools);

    // Everything learn() was last asked for is known. A program that is missing counts as known,
    // and one that did not answer in time as known to be unusable.
    bool isKnown() const;

    // Empty where there is no yt-dlp or it printed no version.
    QString ytDlpVersion() const { return m_versions.version(); }
    bool denoUsable() const { return m_denoUsable.value_or(false); }

    // The yt-dlp half, which a media fetch asks for its hint about an old yt-dlp.
    YtDlpVersionProbe *versions() { return &m_versions; }

    void forget();

Q_SIGNALS:
    // Emitted from the event loop when isKnown() becomes true after learn().
    void known();

private:
    void onAnswer();

    YtDlpVersionProbe m_versions;
    QString m_ytDlp;
    QString m_deno;
    std::unique_ptr<ToolProbe> m_denoProbe;
    std::optional<bool> m_denoUsable;
};

// A request's first part where it needs to know what the tools in place can serve: learns it
// (ToolReadiness::learn()) and ends once it is known, at once where it was known already.
// Cancelling it leaves the learning to go on, since what it learns stays useful.
class LearnTools : public Job
{
    Q_OBJECT

public:
    LearnTools(ToolReadiness &readiness, const ToolPaths &tools, QObject *parent = nullptr);

    void start() override;

protected:
    void doCancel() override;

private:
    ToolReadiness &m_readiness;
    ToolPaths m_tools;
};
