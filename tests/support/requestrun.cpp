#include "requestrun.h"

#include <QSignalSpy>

#include "downloadmanager.h"

RequestRun runRequest(const ToolPaths &tools, const QString &url, const QString &folder, const QString &format,
                      int timeoutMs)
{
    RecordingMessages messages;
    DownloadManager manager(messages, [tools] { return tools; });
    RequestRun run;
    QObject::connect(&manager, &DownloadManager::progress, &manager,
                     [&run](MediaFetch::Stage stage, int percent) { run.progress.append({stage, percent}); });
    QSignalSpy finished(&manager, &DownloadManager::finished);
    manager.download(url, format, folder);
    run.finished = finished.wait(timeoutMs);
    run.recorded = messages.boxes;
    run.boxes = messages.titles();
    const QString prefix = QStringLiteral("An error occurred during download:\n");
    for (const RecordingMessages::Box &box : std::as_const(messages.boxes)) {
        if (box.kind == Message::Kind::Error && box.text.startsWith(prefix)) {
            run.failure = box.text.mid(prefix.size());
            run.details = box.details;
        } else if (box.kind == Message::Kind::FileSaved) {
            run.savedFile = box.file;
            run.note = box.note;
        }
    }
    return run;
}
