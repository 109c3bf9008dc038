#pragma once

// What SimpleHttp says when a step fails, one text per step.
namespace Veilpath::simple_http_message {

inline constexpr char kCrackUrl[] = "Unable to crack the URL '%s' into components!";
inline constexpr char kSession[] = "Unable to initialize a WinHTTP session!";
// The secure protocols are fixed to TLS 1.2 and later by the HTTP layer and
// cannot fail to be set; the text stays with the others.
inline constexpr char kProtocols[] = "Unable to set WinHTTP protocols (%08lx)!";
inline constexpr char kTimeouts[] = "Unable to set WinHTTP timeouts!";
inline constexpr char kEvents[] = "Unable to create a synchronization event!";
inline constexpr char kConnection[] = "Unable to initialize a WinHTTP connection!";
inline constexpr char kRequest[] = "Unable to initialize WinHTTP request!";
// Context values and status callbacks belong to an asynchronous HTTP API that
// this client does not use: these two steps cannot fail here.
inline constexpr char kContext[] = "Unable to set WinHTTP context!";
inline constexpr char kCallback[] = "Unable to set WinHTTP status callback!";
inline constexpr char kHeaders[] = "Unable to add headers to the request!";
inline constexpr char kWorkItem[] = "Unable to queue an asynchronous work!";
inline constexpr char kWait[] = "WaitForSingleObject has failed!";

}  // namespace Veilpath::simple_http_message
