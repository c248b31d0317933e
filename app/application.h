#pragma once

#include <functional>

#include "earlystart.h"

class MainWindow;

// The program's run, inside an existing QApplication, with what prepareStart() prepares: shows
// the window and runs the event loop until the window is closed, by the user or by SIGTERM,
// SIGINT or SIGHUP (which end a running download the same way). onShown, where given, runs once
// the window is shown. Returns the exit status; 1 with a line on standard error where a picture
// could not be read.
int runClipwarden(EarlyStart &early, const std::function<void(MainWindow &)> &onShown = {});

