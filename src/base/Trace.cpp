/*
 * Keeps a bounded in-memory tail of trace lines behind one mutex and echoes each line to standard
 * error. The atomic switch is read before locking, so a disabled trace() takes no lock.
 */
#include "base/Trace.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>
#include <deque>

namespace bramik {

namespace {
std::atomic<bool> g_enabled { false };
QMutex g_mutex;
std::deque<QString> g_lines;
qsizetype g_chars = 0; // of all lines in g_lines
}

void setTraceEnabled(bool on) { g_enabled = on; }
bool traceEnabled() { return g_enabled; }

void trace(const QString& text)
{
    if (!g_enabled)
        return;
    QMutexLocker lock(&g_mutex);
    std::fprintf(stderr, "trace: %s\n", text.toLocal8Bit().constData());
    g_lines.push_back(text.left(kTraceCharsKept));
    g_chars += g_lines.back().size();
    // Each line was cut to the character limit before it went in, so this loop always stops with
    // the newest line still kept.
    while (static_cast<qsizetype>(g_lines.size()) > kTraceLinesKept || g_chars > kTraceCharsKept) {
        g_chars -= g_lines.front().size();
        g_lines.pop_front();
    }
}

QStringList traceLines()
{
    QMutexLocker lock(&g_mutex);
    return QStringList(g_lines.begin(), g_lines.end());
}

void clearTrace()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    g_chars = 0;
}

} // namespace bramik
