#pragma once
// bramik-cli publish: the apply over FTP without a window, its progress log on standard output.

namespace bramik {

struct TCliContext;
struct TArguments;
struct TArgumentRules;

inline constexpr auto kPublishUsage = "publish PROJECT [--port N] [--passive]";
inline constexpr auto kPublishSummary =
    "upload the access and password files to the project's FTP folder (exit 0 only when both arrived)";

// Exit 0 when both files were uploaded, 1 when the apply failed, 2 for a usage error.
const TArgumentRules& PublishArgumentRules();
int RunPublishCommand(const TArguments& args, TCliContext& context);

} // namespace bramik
