// Every card prints a reading that is not a finite number as printf does: "%5.1f" of nan is
// "  nan", right-aligned like any other figure, whichever card formats it.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/styled_text.hpp"
#include "view/cards/cards.hpp"

namespace dorvik {
namespace {

// Without colour codes the blanks and the figure can be matched as one run of text.
class NonFiniteTest : public testing::PlainProfileTest {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST_F(NonFiniteTest, EveryCardPrintsThemAsPrintf) {
  struct Case {
    const char* name;
    // Starts from a default record and sets only the reading, so the line index holds for an
    // almost empty card.
    std::function<std::string(double)> line;  // the card line that shows the reading
    const char* nan;                          // what it must contain for nan, inf and -inf
    const char* inf;
    const char* negInf;
  };
  // "    nan%" is two separating blanks and the five-cell "  nan". "-inf" takes four of those five
  // cells, which leaves one blank fewer in front.
  const std::vector<Case> cases = {
      {"cpu total",
       [](double v) {
         CPUStatus c;
         c.Usage = v;
         return renderCPUCard(c).lines[0];
       },
       "    nan%", "    inf%", "   -inf%"},
      {"cpu load",
       [](double v) {
         CPUStatus c;
         // One row covers all three loads. They are printed without padding, so the expected text
         // has no leading blanks.
         c.Load1 = c.Load5 = c.Load15 = v;
         return renderCPUCard(c).lines[1];
       },
       "nan / nan / nan  (0 cores)", "inf / inf / inf  (0 cores)", "-inf / -inf / -inf  (0 cores)"},
      {"cpu core",
       [](double v) {
         CPUStatus c;
         c.PerCore = {v};
         // The cores start at index 2, after the total and the load.
         return renderCPUCard(c).lines[2];
       },
       "    nan%", "    inf%", "   -inf%"},
      {"memory used",
       [](double v) {
         MemoryStatus m;
         m.UsedPercent = v;
         return renderMemoryCard(m).lines[0];
       },
       "    nan%", "    inf%", "   -inf%"},
      {"memory free",
       [](double v) {
         MemoryStatus m;
         // Free is 100 minus used, so the infinities swap signs: 100 - inf is -inf. NaN stays NaN.
         m.UsedPercent = v;
         return renderMemoryCard(m).lines[2];
       },
       "    nan%", "   -inf%", "    inf%"},
      {"disk used",
       [](double v) {
         DiskStatus d;
         d.UsedPercent = v;
         // The parenthesis in the expected text ties the figure to what follows it on the line.
         return renderDiskCard({d}, DiskIOStatus{}).lines[0];
       },
       "    nan% (", "    inf% (", "   -inf% ("},
      {"disk read",
       [](double v) {
         DiskIOStatus io;
         io.ReadRate = v;
         // With an empty disk list one line still precedes the read rate, hence index 1.
         return renderDiskCard({}, io).lines[1];
       },
       "  nan MB/s", "  inf MB/s", "  -inf MB/s"},
      {"process", [](double v) { return renderProcessCard({ProcessInfo{"p", v, 0}}).lines[0]; }, "    nan%", "    inf%",
       "   -inf%"},
      {"power level",
       [](double v) {
         BatteryStatus b;
         b.Percent = v;
         return renderBatteryCard({b}, ThermalStatus{}).lines[0];
       },
       "    nan%", "    inf%", "   -inf%"},
      {"sensor", [](double v) { return renderSensorsCard({SensorReading{"s", v, "°C", ""}}).lines[0]; }, " nan°C",
       " inf°C", " -inf°C"},
      {"network down",
       [](double v) {
         NetworkStatus n;
         // Minus infinity is the exception here: the network rate reads 0 MB/s, where the disk
         // rate prints -inf.
         n.RxRateMBs = v;
         return renderNetworkCard({n}, ProxyStatus{}).lines[0];
       },
       "  nan MB/s", "  inf MB/s", "  0 MB/s"},
  };
  for (const Case& c : cases) {
    // This is a substring search, so labels and bars need no spelling out; the blanks inside the
    // expected text are what check the alignment.
    EXPECT_NE(c.line(kNaN).find(c.nan), std::string::npos) << c.name << ": " << c.line(kNaN);
    EXPECT_NE(c.line(kInf).find(c.inf), std::string::npos) << c.name << ": " << c.line(kInf);
    EXPECT_NE(c.line(-kInf).find(c.negInf), std::string::npos) << c.name << ": " << c.line(-kInf);
  }
}

}  // namespace
}  // namespace dorvik
