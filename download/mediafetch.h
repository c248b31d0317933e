#pragma once

#include <exception>
#include <memory>

#include <QObject>
#include <QSet>
#include <QString>

#include "childprocess.h"
#include "fetchoptions.h"
#include "fetchtools.h"

class MessagePresenter;

// Fetches one video into a folder through one yt-dlp process: the audio road (MP3, WAV) has
// FFmpeg convert the best audio; the video road (MP4) saves the highest-resolution complete MP4
// stream unchanged. One object serves one request. Ending it early, by cancel() or by destroying
// it, stops yt-dlp with everything it started and removes the files this request left half done.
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

    // Ends a running fetch at once; finished() follows with FetchCancelled as the result.
    // After yt-dlp has already failed, the failure stands and is reported without further ado.
    void cancel();

    // After finished(): returns when the file is in the folder, throws FetchError otherwise
    // (FetchCancelled after cancel()).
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
    void failWithVersionHint(const QString &text);
    void dropVersionLookup();
    void stopAndRemovePartialFiles();
    void fail(const QString &text);
    void succeed();
    void finishLater(std::exception_ptr failure);

    FetchTools m_tools;
    MessagePresenter &m_messages;
    OutputFormat m_format = OutputFormat::Mp3;
    std::unique_ptr<ChildProcess> m_process;
    std::unique_ptr<ChildProcess> m_versionProcess;
    QString m_pendingFailure; // yt-dlp's failure while its version is looked up
    QString m_outputFolder;   // absolute and clean
    QSet<QString> m_filesBefore;
    QString m_destination;
    QString m_savedFile;
    std::exception_ptr m_failure;
    bool m_started = false;
    bool m_finishing = false;
};
