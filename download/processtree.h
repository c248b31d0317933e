#pragma once

class QProcess;

// A child such as yt-dlp starts children of its own (FFmpeg). These two calls let its owner end
// the whole tree, not just the first process.

// Must be called before the process is started.
void prepareProcessTree(QProcess &process);

// Ends the child and everything it started, at once. The caller still reaps the child.
void killProcessTree(QProcess &process);
