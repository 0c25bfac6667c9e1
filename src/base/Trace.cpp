#include "base/Trace.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cstdio>

namespace bramik {

namespace {
std::atomic<bool> g_enabled { false };
QMutex g_mutex;
QStringList g_lines;
}

void setTraceEnabled(bool on) { g_enabled = on; }
bool traceEnabled() { return g_enabled; }

void trace(const QString& text)
{
    if (!g_enabled)
        return;
    QMutexLocker lock(&g_mutex);
    g_lines.append(text);
    std::fprintf(stderr, "trace: %s\n", text.toLocal8Bit().constData());
}

QStringList traceLines()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

void clearTrace()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace bramik
