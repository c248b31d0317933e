#pragma once

#include <optional>

#include <QString>

#include "result.h"

// The user's own folder: on Linux $HOME, or where it is not set the home folder of the user's
// account; on Windows the profile folder. Nothing where none is known: never a guess such as "/".
std::optional<QString> homeFolder();

// A typed folder as its user means it. On Linux "~" and a leading "~/" stand for the home folder,
// as in a shell. On Windows "~" has never meant home, and the text stays as it is. "~user",
// "$HOME" and "%VAR%" are ordinary names everywhere. Fails, with a sentence for the user, where
// the text needs a home folder that is not known.
Result<QString> withHomeFolder(const QString &typed);
