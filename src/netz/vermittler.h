#pragma once

#include "grundlage/adresse.h"

#include <string>
#include <vector>

namespace quillmate::netz {

/// Port: which proxies the desktop's settings name for an address.
/// Threads: any. May block while an automatic configuration is fetched.
class Vermittlersuche {
public:
    virtual ~Vermittlersuche() = default;
    /// Addresses of proxies ("http://host:8080", "socks5://user:password@host:1080") in the order in which they are to
    /// be tried; "direct://" for none. Empty when nothing is known, which means the same. `ziel` is asked for by
    /// scheme, host and port only: its path and query may hold secrets that a configuration script could pass on.
    [[nodiscard]] virtual std::vector<std::string> fuer(Ursprung const& ziel) = 0;
};

/// How a transfer reaches its target, as libcurl takes it.
/// `genannt`: what the search gave. Entries of kinds that are unknown here are left out; a SOCKS proxy resolves names
/// itself. Without any left, one empty entry: straight.
[[nodiscard]] std::vector<std::string> curlVermittler(std::vector<std::string> const& genannt);

} // namespace quillmate::netz
