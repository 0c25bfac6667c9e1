#pragma once
// Addresses the main window's help and web links open. The product web site's host is set here
// and nowhere else.
namespace bramik {

inline constexpr auto kProductWebSite = "https://www.bramik.example";
inline constexpr auto kPathHelpPage = "/bramik/help/pathhelp.shtml";
inline constexpr auto kProductPage = "/bramik/";

inline constexpr auto kApache22Docs = "https://httpd.apache.org/docs/2.2/";
inline constexpr auto kApache20Docs = "https://httpd.apache.org/docs/2.0/";
inline constexpr auto kApache13Docs = "https://httpd.apache.org/docs/1.3/";
inline constexpr auto kApacheDownloadPage = "https://httpd.apache.org/download.cgi";
inline constexpr auto kNoIPDownloadPage = "https://www.noip.com/download";

// Below the program folder.
inline constexpr auto kHelpContents = "help/index.html";

} // namespace bramik
