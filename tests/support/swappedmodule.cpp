// A module that says so as soon as it is loaded: what someone would rename over the tool-update
// module between its check and its load. Its code must never run.
#include <QByteArray>
#include <QtGlobal>

namespace {

struct SaysItRan
{
    SaysItRan() { qputenv("CLIPWARDEN_SWAPPED_MODULE_RAN", QByteArray("1")); }
};

const SaysItRan saysItRan;

} // namespace

extern "C" Q_DECL_EXPORT int clipwarden_swapped_module()
{
    return 1;
}
