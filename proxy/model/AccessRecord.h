#pragma once
// One finished request as the access log keeps it, and its line in the
// layout the report tools of Squid sites read (SARG, GoAccess, Calamaris):
//   time elapsed client action/code size method URL user hierarchy/peer type
// "1765677600.123    215 192.168.1.7 TCP_MISS/200 5120 GET http://a.example/ ann
// HIER_DIRECT/192.0.2.1 text/html"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelto::proxy {

// The actions a line can name.
inline constexpr std::string_view RelayedAction = "TCP_MISS";
// Relayed, but the browser closed before the target had finished.
inline constexpr std::string_view AbortedAction = "TCP_MISS_ABORTED";
inline constexpr std::string_view TunnelAction = "TCP_TUNNEL";
// Refused by the proxy (the code is the status it sent; 0 for a drop).
inline constexpr std::string_view DeniedAction = "TCP_DENIED";
// Hierarchies: straight to the target, through the outer proxy, or nowhere.
inline constexpr std::string_view DirectHierarchy = "HIER_DIRECT";
inline constexpr std::string_view ParentHierarchy = "FIRST_UP_PARENT";
inline constexpr std::string_view NoHierarchy = "HIER_NONE";

struct AccessRecord
{
    // When the request ended.
    std::chrono::system_clock::time_point End;
    std::chrono::milliseconds Elapsed{0};
    std::string Client; // the browser's address
    std::string_view Action = DeniedAction;
    int Status = 0;    // the target's status, or the one the proxy sent; 0: none
    int64_t Bytes = 0; // sent to the browser, headers included
    std::string Method;
    std::string Url;  // as the policy matched it, without the protocol version
    std::string User; // the user's name; empty: none
    std::string_view Hierarchy = NoHierarchy;
    std::string Peer;        // the address contacted; empty: none
    std::string ContentType; // the target's media type; empty: none
};

// The line, without its line feed. Fields never contain blanks: the URL is
// escaped as an URL is (bytes outside printable ASCII, blanks and quotes
// become %XX; escapes already there stay), the other texts the same way with
// "%" escaped as well, and an empty field is "-".
std::string AccessLogLine(const AccessRecord &record);

// The URL as a log field (see above).
std::string LoggedUrl(std::string_view url);

} // namespace zelto::proxy
