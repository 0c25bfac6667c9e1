#pragma once
// How bramik-cli reads a command's arguments: positionals, "--name value" options and "--flag"
// flags, in any order; "--" ends the options, so that a later argument may begin with "--".
// Arguments stay the bytes the shell passed; only file names are decoded, and a file name that is
// not UTF-8 is refused rather than altered.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <map>
#include <optional>
#include <stdexcept>

namespace bramik {

// A usage error: the message is printed with the command's usage and the exit code is 2.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TArgumentRules {
    QByteArrayList valueOptions; // "--name" followed by its value
    QByteArrayList flags;        // "--force"
    int minPositionals = 0;
    int maxPositionals = 0;
};

struct TArguments {
    QByteArrayList positional;
    std::map<QByteArray, QByteArray> options;
    bool has(const char* name) const { return options.count(name) != 0; }
    QByteArray value(const char* name) const { return has(name) ? options.at(name) : QByteArray(); }
};

// Throws TUsageError for an unknown option, an option without its value or a wrong count.
TArguments ParseArguments(const QByteArrayList& args, const TArgumentRules& rules);

// The value of a port option such as "--port": nothing when it is absent; TUsageError unless it is
// a number from 1 to 65535.
std::optional<quint16> PortOption(const TArguments& args, const char* name);

// The file name an argument names. Throws TUsageError when its bytes are not UTF-8: decoding would
// replace them and two different names could then stand for one file.
QString PathArgument(const QByteArray& argument);

} // namespace bramik
