// The tool-update module's one export (see toolfetchmodule.h).
#include <type_traits>

#include <QtGlobal>

#include "toolupdatebackend.h"

extern "C" Q_DECL_EXPORT ToolFetchBackend *clipwarden_create_tool_fetch_v1(ToolFetchListener *listener,
                                                                           const ToolFetchSources *sources);

static_assert(std::is_same_v<decltype(&clipwarden_create_tool_fetch_v1), CreateToolFetchBackend>,
              "the factory must have the type the program calls it by");

ToolFetchBackend *clipwarden_create_tool_fetch_v1(ToolFetchListener *listener, const ToolFetchSources *sources)
{
    const ToolUpdateSetup setup = sources ? toolUpdateSetup(*sources) : ToolUpdateSetup::standard();
    return makeToolUpdateBackend(setup, listener).release();
}
