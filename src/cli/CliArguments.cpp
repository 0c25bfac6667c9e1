/*
 * Parses raw command-line bytes against rules listing value options and flags, and turns single
 * arguments into a path or a port. Any misuse throws TUsageError with a short message.
 */
#include "cli/CliArguments.h"

#include <QStringDecoder>

namespace bramik {

TArguments ParseArguments(const QByteArrayList& args, const TArgumentRules& rules)
{
    TArguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        // Anything not starting with "--" is positional, a single-dash "-v" included, and after
        // "--" every argument is.
        if (optionsEnded || !a.startsWith("--")) {
            parsed.positional.append(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (rules.valueOptions.contains(a)) {
            if (i + 1 >= args.size())
                throw TUsageError((a + " needs a value").toStdString());
            // The next argument is taken as the value even when it starts with "--"; a repeated
            // option keeps its last value.
            parsed.options[a] = args[++i];
        } else if (rules.flags.contains(a)) {
            parsed.options[a] = QByteArray();
        } else {
            throw TUsageError(("unknown option " + a).toStdString());
        }
    }
    if (parsed.positional.size() < rules.minPositionals || parsed.positional.size() > rules.maxPositionals)
        throw TUsageError("wrong number of arguments");
    return parsed;
}

QString PathArgument(const QByteArray& argument)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = utf8.decode(argument);
    // Stateless decoding plus the error check rejects any file name whose bytes are not UTF-8. The
    // name in the message is percent-encoded except for common path characters.
    if (utf8.hasError())
        throw TUsageError(("the file name " + argument.toPercentEncoding("/._-~+,@:=") + " is not valid UTF-8")
                              .toStdString());
    return path;
}

std::optional<quint16> PortOption(const TArguments& args, const char* name)
{
    if (!args.has(name))
        return std::nullopt;
    bool ok = false;
    const uint number = args.value(name).toUInt(&ok);
    // Example: "0", "65536" and "80x" all throw, while "8080" gives 8080; an absent option has
    // already returned nothing.
    if (!ok || number < 1 || number > 65535)
        throw TUsageError(std::string(name) + " needs a number from 1 to 65535");
    return static_cast<quint16>(number);
}

} // namespace bramik
