#pragma once

class QProcess;

// A child such as yt-dlp starts children of its own (FFmpeg). These two calls let its owner end
// the whole tree, not just the first process.
//
// The tree is fixed before the child runs its first instruction: on Linux the child leads a
// process group of its own, which its children join; on Windows it is created suspended, put
// into a job object that ends everything in it once closed, and only then let run. So even a
// grandchild started at once belongs to the tree.

// Must be called once, before the process is started with start() (not startDetached()).
void prepareProcessTree(QProcess &process);

// Ends the child and everything it started, at once. The caller still reaps the child. Returns
// false where some of them may still be running because they could not be ended (which the
// caller should tell the user).
bool killProcessTree(QProcess &process);
