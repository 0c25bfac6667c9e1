#pragma once
// The commands of bramik-cli. Each takes its own arguments (the command name removed) and returns
// the process exit code: 0 on success, 1 when the work failed, 2 for a usage error. A usage error is
// found before anything is read or made on disk.
#include <QByteArray>
#include <QByteArrayList>

#include <cstdio>
#include <functional>

namespace bramik {

class TSettings;

struct TCliContext {
    // The user's settings, read on first use only: a command that needs none never touches the
    // settings file. Throws TFileError naming the file when it cannot be read.
    std::function<const TSettings&()> settings;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin;
};

int RunCli(const QByteArrayList& arguments, TCliContext& context);

// Writes text as it is. The commands that report as they go (publish, serve) flush each piece;
// the others are checked for a failed write when they end.
void Print(std::FILE* to, const QByteArray& text, bool flush = false);

class TUserList;
// Before a password file is written: the warning of LeftOutWarning (protection/LeftOutNames) on the
// context's error stream, one "bramik-cli: " line each, when accounts are left out.
void WarnLeftOut(const TUserList& users, TCliContext& context);

// Settles the data folder for a command that keeps files there (only such commands create it).
// Empty after printing the reason to the context's error stream when there is none.
QString SettleDataFolder(TCliContext& context);

} // namespace bramik
