#pragma once
// The route table of the remote management server: one row per route text, in order. The
// dispatcher runs every row whose text occurs anywhere in the request line.
#include <QByteArray>

#include <mutex>
#include <span>

namespace bramik {

struct THttpRequest;
class THttpReply;
class TRequestParams;
struct TRemoteHost;
struct TRemoteState;
struct TRemoteSettings;

// One request as the routes see it. The model lock is held while a route runs.
struct TRouteCall {
    const THttpRequest& request;
    THttpReply& reply;
    const TRequestParams& params;
    TRemoteHost& host;
    TRemoteState& state;
    const TRemoteSettings& settings;
    std::unique_lock<std::mutex>& modelLock;
    bool finished = false; // set by a route that ends the request: no later route is tested
};

using TRouteHandler = void (*)(TRouteCall& call);

struct TRoute {
    const char* text;
    TRouteHandler handler;
};

std::span<const TRoute> RemoteRoutes();

// Texts for the failures the routes report.
inline constexpr auto kUntitledProjectError =
    "The project has never been saved, so a remote change has nowhere to go. Save the project in the "
    "program first; nothing was changed.";
// Follows the reason a user name is refused (UserNameRefusal).
inline constexpr auto kNothingChanged = "Nothing was changed.";
inline constexpr auto kMailUnavailableError = "Sending passwords is not available.";
inline constexpr auto kProjectChangedError =
    "The project was changed on disk by another program since Bramik read it, so nothing was saved. Reload "
    "the project in the program, then make the change again.";
inline constexpr auto kAccountMovedError =
    "This account was changed or moved since the form was opened, so nothing was saved. Reload the project "
    "and open the account again.";
inline constexpr auto kEditFormIncompleteError =
    "The edit form did not say which account it edits (userid and olduser), so nothing was saved. Reload "
    "the project and open the account again.";
inline constexpr auto kProjectNotSavedError = "The project could not be saved.";
inline constexpr auto kProjectNotOpenedError = "The project could not be opened.";
inline constexpr auto kUploadLogNotWrittenError = "The upload log could not be written.";

} // namespace bramik
