#pragma once

#include <exception>
#include <memory>

#include <QObject>
#include <QString>

#include "childprocess.h"
#include "fetchoptions.h"
#include "fetchtools.h"

class MessagePresenter;

// Fetches one video into a folder through one yt-dlp process: the audio road (MP3, WAV) has
// FFmpeg convert the best audio; the video road (MP4) saves the highest-resolution complete MP4
// stream unchanged. One object serves one request.
class MediaFetch : public QObject
{
    Q_OBJECT

public:
    enum class Stage { LookingUp, Downloading, Converting, Saving };
    Q_ENUM(Stage)

    MediaFetch(const FetchTools &tools, MessagePresenter &messages, QObject *parent = nullptr);
    ~MediaFetch() override;

    // Starts the fetch and returns at once; finished() follows exactly once, from the event loop.
    // The video road shows its "Download Complete" box before finished().
    void download_video(const QString &url, const QString &output_folder, const QString &output_format);

    // After finished(): returns when the file is in the folder, throws FetchError otherwise.
    void result() const;

    // The file that was saved, once the fetch has succeeded.
    QString savedFile() const { return m_savedFile; }

Q_SIGNALS:
    // percent is 0..100, or -1 while it is not known.
    void progress(MediaFetch::Stage stage, int percent);
    void finished();

private:
    void onLine(const QString &line);
    void onProcessFinished(const ProcessResult &result);
    QString failureText(const ProcessResult &result) const;
    void fail(const QString &text);
    void succeed();
    void finishLater();

    FetchTools m_tools;
    MessagePresenter &m_messages;
    OutputFormat m_format = OutputFormat::Mp3;
    std::unique_ptr<ChildProcess> m_process;
    QString m_savedFile;
    std::exception_ptr m_failure;
    bool m_started = false;
};
