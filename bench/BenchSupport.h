#pragma once
// What every benchmark of bramik-bench shares: timing, the printed figure, the test accounts and the
// peak memory of a child process.
#include "accounts/TUserList.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace bramik::bench {

[[noreturn]] void die(const std::string& why);

// The options every benchmark program takes: where its temporary folder goes, how many repeats,
// and (where the program offers several figures) the name prefix of the one figure to run.
struct TBenchOptions {
    QString folder;
    int repeat = 5;
    std::string only;
    bool wanted(const char* figure) const { return only.empty() || std::string(figure).rfind(only, 0) == 0; }
};
// Reads "--folder DIR", "--repeat N" and, when offerOnly is set, "--only NAME"; dies with the
// usage on anything else.
TBenchOptions ParseBenchOptions(int argc, char** argv, const char* program, bool offerOnly = false);

double seconds(const std::function<void()>& job);

struct Timings {
    std::vector<double> runs;
    double best() const;
    double median() const;
};

// Prints "NAME ours=S baseline=S ratio=R" from the best runs; medians go to standard error.
void printFigure(const char* name, const Timings& ours, const Timings& baseline);

// Accounts as a web site would hold them: "first.last" names made unique by a number where
// needed, distinct random 8-character passwords, a real name, an address, and a note on some.
std::vector<TUser> makeAccounts(int count);
TUserList listOf(const std::vector<TUser>& accounts);

// The peak resident memory of this process so far (VmHWM), in KiB.
long peakKib();
// Runs this binary again with childArgument first, then the given arguments, and returns the
// child's peak resident memory in MiB, which the child prints (in KiB) on its standard output.
double childPeakMb(const char* childArgument, const std::vector<QByteArray>& arguments);

} // namespace bramik::bench
