#pragma once

#include <memory>

#include "moduletoolupdate.h"
#include "toolupdateinterface.h"
#include "toolupdate.h"

// ToolUpdate behind the module boundary (toolupdateinterface.h): the module's factory hands it
// out, and a program or test that links this library can run it in its own process through
// ModuleToolUpdate.

// The listener must outlive the backend.
std::unique_ptr<ToolUpdateBackend> makeToolUpdateBackend(const ToolUpdateSetup &setup, ToolUpdateListener *listener);

// ToolUpdateSetup::standard() with the addresses, folders and trust that sources give.
ToolUpdateSetup toolUpdateSetup(const ToolUpdateSources &sources);

// A ModuleToolUpdate of tools that runs ToolUpdate with setup in this process, loading no module.
std::unique_ptr<ModuleToolUpdate> inProcessToolUpdate(const QList<Tool> &tools, const ToolUpdateSetup &setup);
