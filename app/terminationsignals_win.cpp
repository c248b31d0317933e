#include "terminationsignals.h"

// A Windows GUI program gets no console signals; ending it closes its window, which is handled
// there.

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;
