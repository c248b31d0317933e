#pragma once

#include "moduleloader.h"

// The tool-update module as this build made it (written when the module is linked), for
// ModuleToolUpdate to load it only as it is.
ModuleDigest builtModuleDigest();
