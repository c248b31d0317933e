#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "mediafetch.h"
#include "recordingmessages.h"
#include "toolpaths.h"

// One request as the window makes it, through a DownloadManager with these tools: the boxes are
// recorded and questions answered No. For the tests of what a request saves, or why it fails.
struct RequestRun
{
    bool finished = false;
    QString failure;   // the error box's text after "An error occurred during download:"; empty otherwise
    QString details;   // yt-dlp's own words behind it
    QString savedFile; // the Success box's file
    QString note;      // and its note
    QStringList boxes; // every box's title, in order
    QList<RecordingMessages::Box> recorded;
    QList<QPair<MediaFetch::Stage, int>> progress;

    bool saved() const { return !savedFile.isEmpty() && failure.isEmpty(); }
};

RequestRun runRequest(const ToolPaths &tools, const QString &url, const QString &folder, const QString &format,
                      int timeoutMs = 90000);
