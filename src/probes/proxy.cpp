// Proxy probe: the proxy variables of the environment first, the system configuration
// printed by `scutil --proxy` only when none is set.
#include <array>
#include <chrono>
#include <string>

#include "probes/network.hpp"

namespace dorvik {

namespace {

// Consulted in this order; the first non-empty one wins.
constexpr std::array<const char*, 4> kProxyVariables{"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
constexpr std::chrono::milliseconds kScutilDeadline{500};

}  // namespace

std::string proxyHostFromValue(std::string_view val) {
  std::string_view host = val;
  auto scheme = host.find("://");
  if (scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  // Credentials live in the authority only, which ends at the first "/": an "@" in the path
  // is part of the path. Within the authority the user-info ends at the last "@", since a
  // password may itself hold "@" and cutting at the first one would keep the rest of it.
  std::string_view authority = host.substr(0, host.find('/'));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) host.remove_prefix(at + 1);
  return std::string(host);
}

ProxyStatus parseScutilProxy(std::string_view out) {
  auto has = [&](std::string_view key) { return out.find(key) != std::string_view::npos; };
  if (has("HTTPEnable : 1") || has("HTTPSEnable : 1")) return ProxyStatus{true, "System", "System Proxy"};
  if (has("SOCKSEnable : 1")) return ProxyStatus{true, "SOCKS", "System Proxy"};
  return ProxyStatus{};
}

ProxyStatus collectProxy(Deps& deps) {
  for (const char* name : kProxyVariables) {
    std::string val = deps.env->value(name);
    if (val.empty()) continue;
    // The scheme is compared case-sensitively: "SOCKS5://" counts as HTTP.
    std::string type = val.starts_with("socks") ? "SOCKS" : "HTTP";
    return ProxyStatus{true, std::move(type), proxyHostFromValue(val)};
  }

  auto ctx = exec::Context::withTimeout(kScutilDeadline);
  auto run = deps.runner->runCmd(ctx, "scutil", {"--proxy"});
  if (run.err) return ProxyStatus{};
  return parseScutilProxy(run.out);
}

}  // namespace dorvik
