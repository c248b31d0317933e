#include "toolinstall.h"

#include <QDir>
#include <QFileInfo>

#include "toolswap.h"

Result<ChosenToolFolder> chooseToolFolder(const QStringList &toolFolders)
{
    QStringList refusals;
    for (const QString &folder : toolFolders) {
        if (!QDir().mkpath(folder)) {
            const QFileInfo taken(folder);
            refusals += QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder),
                                                      taken.exists() && !taken.isDir()
                                                          ? QStringLiteral("a file is in its place")
                                                          : QStringLiteral("it cannot be created"));
            continue;
        }
        // What a fetch killed half-way left here goes now that no one owns it.
        FetchFolder::removeLeftovers(folder);
        auto staging = std::make_unique<FetchFolder>(folder);
        if (!staging->isValid()) {
            refusals += QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder), staging->errorString());
            continue;
        }
        return Result<ChosenToolFolder>(ChosenToolFolder{QDir::cleanPath(folder), std::move(staging)});
    }
    return Result<ChosenToolFolder>::failure(refusals.isEmpty()
                                                 ? QStringLiteral("No tool folder is set.")
                                                 : QStringLiteral("Clipwarden cannot write into its tool folder %1.")
                                                       .arg(refusals.join(QStringLiteral(", nor into "))));
}

Result<> swapAllIn(const QList<ToolMove> &moves)
{
    struct Done
    {
        ToolMove move;
        bool hadOld;
    };
    QList<Done> done;
    for (const ToolMove &move : moves) {
        const QFileInfo old(move.placed);
        const bool hadOld = old.exists() || old.isSymLink();
        const Result<> swapped = swapTool(move.staged, move.placed);
        if (swapped) {
            done += Done{move, hadOld};
            continue;
        }
        // A swap undoes itself; a move into an empty place is undone by the move back. Where an
        // undo fails too, nothing better is left to do: the first failure is what the user reads.
        for (auto back = done.crbegin(); back != done.crend(); ++back) {
            if (back->hadOld)
                static_cast<void>(swapTool(back->move.staged, back->move.placed));
            else
                static_cast<void>(swapTool(back->move.placed, back->move.staged));
        }
        return swapped;
    }
    return Result<>::success();
}
