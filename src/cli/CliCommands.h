#pragma once
// The commands of bramik-cli. Each takes its own arguments (the command name removed) and returns
// the process exit code: 0 on success, 1 when the work failed, 2 for a usage error.
#include <QByteArray>
#include <QByteArrayList>

#include <cstdio>

namespace bramik {

class TSettings;

struct TCliContext {
    TSettings& settings;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

int RunCli(const QByteArrayList& arguments, TCliContext& context);

} // namespace bramik
