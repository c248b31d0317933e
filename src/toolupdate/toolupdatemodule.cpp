// The tool-update module's one export (see toolupdateinterface.h).
#include <type_traits>

#include <QtGlobal>

#include "toolupdatebackend.h"

// extern "C" keeps this name unmangled, so the module's export is found by exactly this spelling.
extern "C" Q_DECL_EXPORT ToolUpdateBackend *clipwarden_create_tool_update_v4(ToolUpdateListener *listener,
                                                                           const ToolUpdateSources *sources);

// Fails the build if this definition's signature ever differs from CreateToolUpdateBackend.
static_assert(std::is_same_v<decltype(&clipwarden_create_tool_update_v4), CreateToolUpdateBackend>,
              "the factory must have the type the program calls it by");

ToolUpdateBackend *clipwarden_create_tool_update_v4(ToolUpdateListener *listener, const ToolUpdateSources *sources)
{
    // A null sources gives ToolUpdateSetup::standard().
    const ToolUpdateSetup setup = sources ? toolUpdateSetup(*sources) : ToolUpdateSetup::standard();
    // release() passes ownership of the backend to the caller, and nothing here keeps a pointer to
    // it.
    return makeToolUpdateBackend(setup, listener).release();
}
