#pragma once
// What every peer the suites start shares: a free port on 127.0.0.1, starting again on a new port
// when another program took the one picked, and stopping the peer by its PID.
#include <QProcess>
#include <QString>

#include <functional>

namespace bramik::test {

// A port nobody listens on right now. Another program may take it before the peer binds it;
// StartOnFreePort tries again with a new one when that happens.
quint16 FreeLocalPort();

// Calls startOnce until it succeeds, it fails for another reason than a taken port, or three
// attempts were made.
bool StartOnFreePort(const std::function<bool(QString* error, bool* portTaken)>& startOnce, QString* error);

// SIGTERM, then SIGKILL (to the whole process group when group is set) if the peer has not ended
// within timeoutMs.
void StopPeer(QProcess& process, bool group = false, int timeoutMs = 10000);

} // namespace bramik::test
