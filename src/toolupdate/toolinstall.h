#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "fetchfolder.h"
#include "result.h"

// The tool folder a fetch goes into, with the fetch's own folder inside it.
struct ChosenToolFolder
{
    QString folder; // cleaned
    std::unique_ptr<FetchFolder> staging;
};

// The first of toolFolders (created where missing) in which a fetch folder can be made. Each
// folder it tries is first rid of the fetch folders that killed programs left there. Where none
// can be used, the reason is a sentence naming each one.
Result<ChosenToolFolder> chooseToolFolder(const QStringList &toolFolders);

// A verified tool in the fetch folder, and the place in the tool folder it goes to.
struct ToolMove
{
    QString staged;
    QString placed;
};

// Puts every staged tool into its place, all or none: where one cannot be put in place, those
// already swapped are swapped back, so the tool folder holds exactly what it held before. Each
// replaced tool is left at its staged path (for the fetch folder's removal to take). On failure,
// the reason is the one the first failed swap gave.
Result<> swapAllIn(const QList<ToolMove> &moves);
