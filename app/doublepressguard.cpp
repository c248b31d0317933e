#include "doublepressguard.h"

void DoublePressGuard::started()
{
    m_sinceStart.start();
}

bool DoublePressGuard::isNewPress() const
{
    return !m_sinceStart.isValid() || m_sinceStart.elapsed() >= settleTimeMs;
}
