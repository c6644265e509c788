// Network card: total rates with their bars, and the proxy and primary address line.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/term/style.hpp"
#include "support/styled_text.hpp"
#include "view/cards/cards.hpp"
#include "view/cards/network_card.hpp"

namespace dorvik {
namespace {

using namespace testing;

const ProxyStatus noProxy{};
// The third value appears in no expected line: of an enabled proxy the card shows only the type.
const ProxyStatus httpProxy{true, "HTTP", "proxy:8080"};

class NetworkCardTest : public testing::TrueColorProfileTest {};

// Without interfaces the placeholder stands in for all the lines, the proxy's included.
TEST_F(NetworkCardTest, EmptyListIsOneCollectingLineEvenWithAProxy) {
  const cardData card = renderNetworkCard({}, httpProxy);
  EXPECT_EQ(card.icon, "⇅");
  EXPECT_EQ(card.title, "Network");
  EXPECT_EQ(card.lines, std::vector<std::string>{sgr(subtle, "Collecting...")});
}

TEST_F(NetworkCardTest, TotalsOverTheKeptEntriesAndTheInformationLine) {
  // Rates are summed over the entries: 1.0 + 1.5 = 2.5 down fills one cell, 0.25 + 0.25 = 0.50 up
  // fills none. The address is en0's although en5 comes first.
  const std::vector<NetworkStatus> stats = {
      {"en5", 1.0, 0.25, "10.0.0.7"},
      {"en0", 1.5, 0.25, "192.168.1.20"},
  };
  const std::vector<std::string> expected = {
      "Down   " + sgr(ok, cells(1)) + "  2.5 MB/s",
      "Up     " + sgr(ok, cells(0)) + "  0.50 MB/s",
      sgr(subtle, "Proxy HTTP · 192.168.1.20"),
  };
  EXPECT_EQ(renderNetworkCard(stats, httpProxy).lines, expected);
}

TEST_F(NetworkCardTest, InformationLineParts) {
  struct Case {
    const char* name;
    std::vector<NetworkStatus> stats;
    ProxyStatus proxy;
    std::string info;  // empty: no third line
    // Rows that leave this out pass an empty address, so only en0 can supply one.
    std::string defaultRouteIP = {};
  };
  // Each control byte turns into one question mark and the printable rest stays, so ESC ]0;t BEL
  // reads ?]0;t?. The middle dot appears only when there is a part on both sides of it.
  const Case cases[] = {
      {"no proxy, en0 without address", {{"en0", 0, 0, ""}}, noProxy, ""},
      {"address only", {{"en0", 0, 0, "10.1.1.1"}}, noProxy, "10.1.1.1"},
      {"proxy only", {{"en1", 0, 0, "10.1.1.1"}}, ProxyStatus{true, "SOCKS", "System Proxy"}, "Proxy SOCKS"},
      {"EN0 is not en0", {{"EN0", 0, 0, "10.1.1.1"}}, noProxy, ""},
      {"en0 missing from the list", {{"en5", 0, 0, "10.0.0.7"}, {"en7", 0, 0, "10.0.0.8"}}, noProxy, ""},
      {"disabled proxy is not shown", {{"en0", 0, 0, ""}}, ProxyStatus{false, "HTTP", "x"}, ""},
      {"outside text is sanitized",
       {{"en0", 0, 0, "10.0.0.1\x1b[2J"}},
       ProxyStatus{true, "HTTP\x1b]0;t\x07", ""},
       "Proxy HTTP?]0;t? · 10.0.0.1?[2J"},
      {"the default route's address where there is no en0",
       {{"eth0", 0, 0, "10.0.0.7"}},
       httpProxy,
       "Proxy HTTP · 2001:db8::20",
       "2001:db8::20"},
      {"en0's address before the default route's", {{"en0", 0, 0, "10.1.1.1"}}, noProxy, "10.1.1.1", "10.0.0.7"},
      {"the default route's address is sanitized", {{"eth0", 0, 0, ""}}, noProxy, "10.0.0.7?[2J", "10.0.0.7\x1b[2J"},
  };
  for (const auto& c : cases) {
    const cardData card = renderNetworkCard(c.stats, c.proxy, c.defaultRouteIP);
    if (c.info.empty()) {
      EXPECT_EQ(card.lines.size(), 2u) << c.name;
    } else {
      // Must stop the test on a wrong count, because the next check indexes the third line.
      ASSERT_EQ(card.lines.size(), 3u) << c.name;
      EXPECT_EQ(card.lines[2], sgr(subtle, c.info)) << c.name;
    }
  }
}

TEST_F(NetworkCardTest, NetBarFillsPerTwoMBAndColoursByRate) {
  struct Case {
    double rate;
    int filled;
    const std::string& colour;
  };
  // The filled cells are rate / 2, truncated and held to 0..5: 8.5 / 2 = 4.25 gives 4. A bound
  // belongs to the lower band, so 3.0 is still ok and 8.0 still warn, the reverse of the
  // percentage bands. NaN has to end as an empty ok bar.
  const Case cases[] = {
      {0, 0, ok},       {1.99, 0, ok},   {2.5, 1, ok}, {3.0, 1, ok},          {3.01, 1, warn},    {8.0, 4, warn},
      {8.5, 4, danger}, {12, 5, danger}, {-3, 0, ok},  {std::nan(""), 0, ok}, {1e300, 5, danger},
  };
  for (const auto& c : cases) EXPECT_EQ(netBar(c.rate), sgr(c.colour, cells(c.filled))) << c.rate;
}

TEST_F(NetworkCardTest, RateLinesUseTheRateFormat) {
  // The decimals depend on the size of the rate: 123.4 prints as 123, while the totals above keep
  // one for 2.5 and two for 0.50. A rate as small as 0.005 becomes a bare 0.
  const cardData card = renderNetworkCard({{"en0", 0.005, 123.4, ""}}, noProxy);
  ASSERT_EQ(card.lines.size(), 2u);
  EXPECT_EQ(card.lines[0], "Down   " + sgr(ok, cells(0)) + "  0 MB/s");
  EXPECT_EQ(card.lines[1], "Up     " + sgr(danger, cells(5)) + "  123 MB/s");
}

}  // namespace
}  // namespace dorvik
