#include "droppedaddress.h"

#include <algorithm>

#include <QList>
#include <QMimeData>
#include <QUrl>

QString droppedAddress(const QMimeData *dragged)
{
    if (!dragged)
        return {};
    if (dragged->hasUrls()) {
        const QList<QUrl> links = dragged->urls();
        for (const QUrl &link : links)
            if (link.isValid() && !link.isLocalFile())
                return link.toString(QUrl::FullyEncoded);
        // Files from a file manager come with their paths as text too: those are no address either.
        if (std::any_of(links.begin(), links.end(), [](const QUrl &link) { return link.isLocalFile(); }))
            return {};
    }
    if (dragged->hasText() && !dragged->text().trimmed().isEmpty())
        return dragged->text();
    return {};
}
