#pragma once
// bramik-cli serve: the remote management server without a window, for a machine with no desktop.
#include <QByteArray>
#include <QByteArrayList>

#include <functional>

namespace bramik {

struct TCliContext;
struct TArguments;
struct TArgumentRules;
class TProject;

inline constexpr auto kServeUsage = "serve PROJECT [--port N] [--ftp-port N] [--passive]";
inline constexpr auto kServeSummary =
    "serve PROJECT for remote management over HTTP (port N, default webServerPort) until SIGINT or SIGTERM; "
    "one line per request on standard error; \"/saveandupload\" publishes as publish does (FTP port N, default 21)";

const TArgumentRules& ServeArgumentRules();
int RunServe(const TArguments& args, TCliContext& context);

} // namespace bramik
