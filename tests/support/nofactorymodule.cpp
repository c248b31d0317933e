// A module that loads but offers no tool-fetch factory: an outdated or foreign file in its place.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int clipwarden_not_a_factory()
{
    return 0;
}
