// The network card: total download and upload rate, and the proxy and primary address.
#include "view/cards/network_card.hpp"

#include <fmt/format.h>

#include "platform/term/sanitize.hpp"
#include "view/cards/cards.hpp"
#include "view/cards/cell_bar.hpp"
#include "view/palette.hpp"

namespace dorvik {

std::string netBar(double rate) {
  std::string bar = cellBar(rate * 0.5);
  if (rate > 8) return dangerStyle.render(bar);
  if (rate > 3) return warnStyle.render(bar);
  return okStyle.render(bar);
}

cardData renderNetworkCard(const std::vector<NetworkStatus>& netStats, const ProxyStatus& proxy,
                           const std::string& defaultRouteIP) {
  cardData card{"⇅", "Network", {}};
  double totalRx = 0;
  double totalTx = 0;
  std::string primaryIP;
  for (const auto& ns : netStats) {
    totalRx += ns.RxRateMBs;
    totalTx += ns.TxRateMBs;
    // Only en0 stands for the machine's address; no other interface fills in for it.
    if (primaryIP.empty() && ns.Name == "en0" && !ns.IP.empty()) primaryIP = ns.IP;
  }
  // Where the machine has no en0 at all, the probe found the default route's address instead.
  if (primaryIP.empty()) primaryIP = defaultRouteIP;

  if (netStats.empty()) {
    card.lines.push_back(subtleStyle.render("Collecting..."));
    return card;
  }

  card.lines.push_back(fmt::format("Down   {}  {}", netBar(totalRx), formatRate(totalRx)));
  card.lines.push_back(fmt::format("Up     {}  {}", netBar(totalTx), formatRate(totalTx)));

  std::string info;
  auto addPart = [&](const std::string& part) {
    if (!info.empty()) info += " · ";
    info += part;
  };
  if (proxy.Enabled) addPart("Proxy " + term::sanitize(proxy.Type));
  if (!primaryIP.empty()) addPart(term::sanitize(primaryIP));
  if (!info.empty()) card.lines.push_back(subtleStyle.render(info));
  return card;
}

}  // namespace dorvik
