#pragma once

#include <memory>

#include "toolfetch.h"
#include "toolfetchmodule.h"
#include "toolupdate.h"

// ToolUpdate behind the module boundary (toolfetchmodule.h): the module's factory hands it out,
// and a program or test that links this library can run it in its own process through ToolFetch.

// The listener must outlive the backend.
std::unique_ptr<ToolFetchBackend> makeToolUpdateBackend(const ToolUpdateSetup &setup, ToolFetchListener *listener);

// ToolUpdateSetup::standard() with the addresses, folders and trust that sources give.
ToolUpdateSetup toolUpdateSetup(const ToolFetchSources &sources);

// A ToolFetch that runs ToolUpdate with setup in this process, loading no module.
std::unique_ptr<ToolFetch> inProcessToolFetch(const ToolUpdateSetup &setup);
