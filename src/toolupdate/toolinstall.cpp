#include "toolinstall.h"

#include <QDir>
#include <QFileInfo>

#include "toolswap.h"

ChosenToolFolder chooseToolFolder(const QStringList &toolFolders)
{
    ChosenToolFolder chosen;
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
        chosen.staging = std::move(staging);
        chosen.folder = QDir::cleanPath(folder);
        return chosen;
    }
    chosen.failure = refusals.isEmpty() ? QStringLiteral("No tool folder is set.")
                                        : QStringLiteral("Clipwarden cannot write into its tool folder %1.")
                                              .arg(refusals.join(QStringLiteral(", nor into ")));
    return chosen;
}

QString swapAllIn(const QList<ToolMove> &moves)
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
        const QString failure = swapTool(move.staged, move.placed);
        if (failure.isEmpty()) {
            done += Done{move, hadOld};
            continue;
        }
        // A swap undoes itself; a move into an empty place is undone by the move back.
        for (auto back = done.crbegin(); back != done.crend(); ++back) {
            if (back->hadOld)
                swapTool(back->move.staged, back->move.placed);
            else
                swapTool(back->move.placed, back->move.staged);
        }
        return failure;
    }
    return {};
}
