# Writes OUTPUT, a source file giving the size and SHA-256 of MODULE (see builtmodule.h); left
# untouched where they are as before, so that nothing is compiled again for nothing.
file(SIZE "${MODULE}" size)
file(SHA256 "${MODULE}" sha256)
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
#include "builtmodule.h"

ModuleDigest builtModuleDigest()
{
    return {@size@, QByteArrayLiteral("@sha256@")};
}
]] @ONLY)
