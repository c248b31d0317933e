#pragma once

#include <QElapsedTimer>

// One click, one action. The button that starts a request cancels it while it runs, so the second
// press of a double click would undo the first at once. A press that comes within settleTimeMs of
// the press that started the request is taken as part of that click and does nothing.
class DoublePressGuard
{
public:
    static constexpr int settleTimeMs = 500;

    // The press that started a request.
    void started();

    // A press now is a press of its own, not the rest of the one that started the request.
    bool isNewPress() const;

private:
    QElapsedTimer m_sinceStart;
};
