// Connectivity checks in place of the system's internet functions.
#pragma once

#include <string>

namespace platform {

// Tries a TCP connection to the host of `url` ("http://host[:port]/...";
// the port defaults to 80 for http and 443 for https) and reports whether it
// was accepted within timeoutMs (name lookup included). Nothing is sent.
bool CheckConnection(const std::string &url, int timeoutMs = 3000);

// Whether the machine has any network interface up other than loopback.
bool IsSystemConnected();

} // namespace platform
