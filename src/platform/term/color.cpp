/*
 * Reads hex colour notation and maps 24-bit colours onto the 256- and 16-colour terminal palettes.
 * The 256-colour path works on each channel separately with integers. The 16-colour path converts
 * to CIELAB first, so that the choice follows perceived difference instead of raw channel values:
 * a chroma test decides whether the grey or the chromatic slots compete, and the smallest distance
 * wins. The functions depend on their arguments and constant tables alone.
 */
#include "platform/term/color.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace dorvik::term {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The steps are uneven, 95 and then 40 each, so a level cannot be found by plain division.
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

int cubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    // Levels are tried in rising order and `<=` lets a later one win a tie: 115 lies 20 from both
    // 95 and 135 and gets index 2, the brighter.
    if (std::abs(kCubeLevels[i] - v) <= std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

// The 16 colours as the 256-colour palette defines them.
constexpr std::array<Rgb, 16> kAnsi16{{{0, 0, 0},
                                       {128, 0, 0},
                                       {0, 128, 0},
                                       {128, 128, 0},
                                       {0, 0, 128},
                                       {128, 0, 128},
                                       {0, 128, 128},
                                       {192, 192, 192},
                                       {128, 128, 128},
                                       {255, 0, 0},
                                       {0, 255, 0},
                                       {255, 255, 0},
                                       {0, 0, 255},
                                       {255, 0, 255},
                                       {0, 255, 255},
                                       {255, 255, 255}}};

// Listed from dark to light, which is why slot 8 (128) comes before slot 7 (192). On equal
// distance the search keeps the earlier, darker one.
constexpr std::array<int, 4> kGreys{0, 8, 7, 15};
constexpr std::array<int, 12> kChromatic{1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14};
// Below this CIELAB chroma a colour reads as grey, and a tinted 16-colour slot would
// misrepresent it.
constexpr double kGreyChroma = 10.0;

struct Lab {
  double l, a, b;
};

// Undoes the sRGB transfer curve, giving linear light from 0 to 1. The weighted sums in toLab hold
// for linear light, not for the encoded channel values.
double linearise(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB to CIELAB under the D65 white point.
Lab toLab(Rgb c) {
  const double r = linearise(c.r), g = linearise(c.g), b = linearise(c.b);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  // Cube root with a straight piece near zero, where the root would be too steep. Both branches
  // give 6/29 at kEpsilon, so there is no jump, and t = 0 gives 16/116, which makes black come out
  // at lightness 0.
  const auto f = [](double t) {
    constexpr double kEpsilon = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
  };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

constexpr double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }

// CIEDE2000 difference of two colours, with the three weighting factors at 1. Lightness, chroma
// and hue differences are each scaled by how sensitive the eye is in that region, then combined.
double ciede2000(const Lab& p, const Lab& q) {
  const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
  const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
  // Stretches the a axis for weak colours: g is 0.5 at zero chroma and falls towards 0 as chroma
  // grows.
  const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
  const double a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
  const double c1p = std::hypot(a1, p.b), c2p = std::hypot(a2, q.b);
  const auto hue = [](double b, double a) {
    // A colour without chroma has no hue; 0 stands in, so that h1 + h2 further down is simply the
    // other colour's hue.
    if (a == 0.0 && b == 0.0) return 0.0;
    const double h = degrees(std::atan2(b, a));
    return h < 0.0 ? h + 360.0 : h;
  };
  const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
  const double dL = q.l - p.l;
  const double dC = c2p - c1p;
  double dh = 0.0;
  if (c1p * c2p != 0.0) {
    dh = h2 - h1;
    // Takes the short way round the circle: from 350 to 10 degrees the raw difference is -340,
    // which becomes 20.
    if (dh > 180.0) dh -= 360.0;
    if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2.0));
  const double lMean = (p.l + q.l) / 2.0;
  const double cMeanP = (c1p + c2p) / 2.0;
  double hMean = h1 + h2;
  if (c1p * c2p != 0.0) {
    // Hues more than 180 degrees apart are averaged across the 0/360 seam: 350 and 10 sum to 360
    // and give 0, where a plain mean would give 180, the opposite hue.
    if (std::abs(h1 - h2) <= 180.0) {
      hMean = (h1 + h2) / 2.0;
    } else {
      hMean = (h1 + h2 < 360.0) ? (h1 + h2 + 360.0) / 2.0 : (h1 + h2 - 360.0) / 2.0;
    }
  }
  const double t = 1.0 - 0.17 * std::cos(radians(hMean - 30.0)) + 0.24 * std::cos(radians(2.0 * hMean)) +
                   0.32 * std::cos(radians(3.0 * hMean + 6.0)) - 0.20 * std::cos(radians(4.0 * hMean - 63.0));
  // Peaks at 30 for a mean hue of 275 degrees, in the blues, and fades quickly to either side.
  // Through rt it couples the chroma and hue differences there.
  const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
  const double cMeanP7 = std::pow(cMeanP, 7.0);
  const double rc = 2.0 * std::sqrt(cMeanP7 / (cMeanP7 + std::pow(25.0, 7.0)));
  const double lOff = (lMean - 50.0) * (lMean - 50.0);
  // Is 1 at mean lightness 50 and grows towards both ends, about 1.75 at 100, so the same
  // lightness step counts less near black or white.
  const double sl = 1.0 + 0.015 * lOff / std::sqrt(20.0 + lOff);
  const double sc = 1.0 + 0.045 * cMeanP;
  const double sh = 1.0 + 0.015 * cMeanP * t;
  const double rt = -std::sin(radians(2.0 * dTheta)) * rc;
  const double tl = dL / sl, tc = dC / sc, th = dH / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

}  // namespace

std::optional<Rgb> parseHexColor(std::string_view hex) {
  // The length test must come first: it makes index 0 and the digit positions 1 to 6 valid. Short
  // forms such as "#fff" are refused.
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hexDigit(hex[static_cast<std::size_t>(i) + 1]);
    if (v[i] < 0) return std::nullopt;
  }
  return Rgb{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
             static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

// The cube starts at 16, with red as the slowest digit in base 6: (255, 135, 0) has levels 5, 2, 0
// and gives 16 + 180 + 12 + 0 = 208.
int ansi256Index(Rgb c) { return 16 + 36 * cubeLevel(c.r) + 6 * cubeLevel(c.g) + cubeLevel(c.b); }

int ansi16Index(Rgb c) {
  const Lab lab = toLab(c);
  int best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  if (std::hypot(lab.a, lab.b) < kGreyChroma) {
    for (const int i : kGreys) {
      // Lightness alone decides among the greys, so a slight tint in the input does not affect the
      // choice.
      const double d = std::abs(toLab(kAnsi16[static_cast<std::size_t>(i)]).l - lab.l);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return best;
  }
  for (const int i : kChromatic) {
    const double d = ciede2000(lab, toLab(kAnsi16[static_cast<std::size_t>(i)]));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace dorvik::term
