#pragma once

#include <expected>

#include <QString>

// What a helper function gives back where it can fail: its value, or the reason it failed, as a
// std::expected. Work that ends later reports through Job and JobResult instead.
//
// The reason is what the user reads, in the words the helper's own contract gives: a sentence,
// or a clause that the caller sets into a sentence of its own. It is never empty: make a failure
// with failure(), which puts a generic sentence in the place of an empty reason (a system call
// that gave no text, say). That case is not asserted: the reason often comes from outside, and a
// vague message serves a user better than an aborted program or an empty box.
//
//     Result<QString> moved = moveOut(...);
//     if (!moved)
//         return failure(moved.error());
//     use(*moved);

// The reason a failure made with an empty one reads.
inline QString unknownFailureReason()
{
    return QStringLiteral("Clipwarden was not told why this failed.");
}

template <typename T = void>
using Result = std::expected<T, QString>;

// A failure of any Result, with reason as what the user reads.
inline std::unexpected<QString> failure(const QString &reason)
{
    return std::unexpected<QString>(reason.isEmpty() ? unknownFailureReason() : reason);
}
