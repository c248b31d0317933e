// Built by the reach_up tests only: a source of a low part of the core that includes a header of
// a part above it, named by REACH_UP_HEADER in one of the ways it could be written.
#include REACH_UP_HEADER

int reachUpProbe()
{
    return 0;
}
