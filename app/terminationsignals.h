#pragma once

#include <QObject>

// The requests to end the program that come from outside the window: SIGTERM, SIGINT and SIGHUP
// on Unix. received() arrives from the event loop, so the program can end the way closing the
// window does. At most one object may exist at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received();
};
