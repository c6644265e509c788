#pragma once
// A small, strict reader of the Prometheus text format (0.0.4) for the tests and the fuzz
// target: it takes the whole exposition apart and says what is wrong with the first line that
// breaks the format or a promise of our encoder. Header-only: the fuzz targets use it too.
//
// Checked: every line ends in a line feed; "# HELP name text" and "# TYPE name gauge|counter"
// come once per family, before its samples, and a family's lines stand together; names and
// label names have the format's characters; label values use only the three escapes, hold
// valid UTF-8 and no control character once unescaped; every value reads as a float (Go's
// syntax, NaN and +-Inf included); no two samples of a family have the same labels. Also our
// own conventions: every name begins with dorvik_, and a counter's ends in _total.
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvik::testing {

struct ExpositionSample {
  std::map<std::string, std::string> labels;  // unescaped
  double value = 0;
};

struct ExpositionFamily {
  std::string name;
  std::string type;
  std::string help;  // unescaped
  std::vector<ExpositionSample> samples;
};

struct ParsedExposition {
  std::vector<ExpositionFamily> families;  // in the order of the text
  std::string error;                       // empty when the text is sound

  bool ok() const { return error.empty(); }
  const ExpositionFamily* family(std::string_view name) const {
    for (const ExpositionFamily& f : families) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
};

namespace exposition_detail {

inline bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
inline bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

inline bool validMetricName(std::string_view s) {
  if (s.empty() || !isNameStart(s[0])) return false;
  for (char c : s) {
    if (!isNameChar(c)) return false;
  }
  return true;
}

inline bool validLabelName(std::string_view s) {
  if (s.empty() || !isNameStart(s[0]) || s[0] == ':') return false;
  for (char c : s) {
    if (!isNameChar(c) || c == ':') return false;
  }
  return !s.starts_with("__");
}

// Strict UTF-8 (shortest forms, no surrogates, at most U+10FFFF) without any C0 or C1 control,
// DEL, or line or paragraph separator.
inline bool cleanUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      if (b0 < 0x20 || b0 == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return false;
    i += len;
  }
  return true;
}

// A float in the syntax Prometheus reads: NaN, +Inf, -Inf (as the format writes them), or a
// decimal with optional sign, fraction and exponent.
inline std::optional<double> parseValue(std::string_view s) {
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "+Inf") return std::numeric_limits<double>::infinity();
  if (s == "-Inf") return -std::numeric_limits<double>::infinity();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  auto digitsFrom = [&] {
    std::size_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++n;
    return n;
  };
  digits += digitsFrom();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += digitsFrom();
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digitsFrom() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::string copy(s);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace exposition_detail

inline ParsedExposition parseExposition(std::string_view text) {
  using namespace exposition_detail;
  ParsedExposition out;
  auto fail = [&](std::size_t lineNo, const std::string& what, std::string_view line) {
    out.error = "line " + std::to_string(lineNo) + ": " + what + ": " + std::string(line.substr(0, 200));
    return out;
  };
  if (!text.empty() && text.back() != '\n') return fail(0, "the text does not end in a line feed", "");

  std::set<std::string> finished;  // families whose lines are behind us
  ExpositionFamily* current = nullptr;
  bool typeSeen = false, helpSeen = false;
  std::set<std::map<std::string, std::string>> seriesSeen;
  std::size_t lineNo = 0;
  std::size_t start = 0;

  auto startFamily = [&](const std::string& name) {
    if (current != nullptr && current->name == name) return true;
    if (current != nullptr) finished.insert(current->name);
    if (finished.count(name) > 0) return false;
    out.families.push_back(ExpositionFamily{name, "", "", {}});
    current = &out.families.back();
    typeSeen = helpSeen = false;
    seriesSeen.clear();
    return true;
  };

  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (line.empty()) return fail(lineNo, "an empty line", line);

    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
      const bool isHelp = line[2] == 'H';
      const std::string_view rest = line.substr(7);
      const std::size_t space = rest.find(' ');
      if (space == std::string_view::npos) return fail(lineNo, "no text after the name", line);
      const std::string name(rest.substr(0, space));
      const std::string_view body = rest.substr(space + 1);
      if (!validMetricName(name)) return fail(lineNo, "a bad metric name", line);
      if (!startFamily(name)) return fail(lineNo, "a family whose lines do not stand together", line);
      if (!current->samples.empty()) return fail(lineNo, "HELP or TYPE after a sample", line);
      if (isHelp) {
        if (helpSeen) return fail(lineNo, "a second HELP", line);
        helpSeen = true;
        std::string help;
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (body[i] != '\\') {
            help += body[i];
            continue;
          }
          if (i + 1 == body.size()) return fail(lineNo, "a lone backslash in HELP", line);
          const char e = body[++i];
          if (e == '\\') help += '\\';
          else if (e == 'n') help += '\n';
          else return fail(lineNo, "an unknown escape in HELP", line);
        }
        if (help.empty()) return fail(lineNo, "an empty HELP", line);
        current->help = help;
      } else {
        if (typeSeen) return fail(lineNo, "a second TYPE", line);
        typeSeen = true;
        if (body != "gauge" && body != "counter") return fail(lineNo, "a type other than gauge or counter", line);
        current->type = std::string(body);
      }
      continue;
    }
    if (line.starts_with("#")) return fail(lineNo, "a comment that is neither HELP nor TYPE", line);

    // A sample: name, optional {labels}, one space, the value; we write no timestamps.
    std::size_t i = 0;
    while (i < line.size() && isNameChar(line[i])) ++i;
    const std::string name(line.substr(0, i));
    if (!validMetricName(name)) return fail(lineNo, "a bad metric name", line);
    if (current == nullptr || current->name != name) return fail(lineNo, "a sample outside its family", line);
    if (!helpSeen || !typeSeen) return fail(lineNo, "a sample before its HELP and TYPE", line);
    ExpositionSample sample;
    if (i < line.size() && line[i] == '{') {
      ++i;
      bool first = true;
      while (true) {
        if (i < line.size() && line[i] == '}') {
          ++i;
          break;
        }
        if (!first) {
          if (i >= line.size() || line[i] != ',') return fail(lineNo, "labels not separated by a comma", line);
          ++i;
        }
        first = false;
        const std::size_t nameStart = i;
        while (i < line.size() && isNameChar(line[i])) ++i;
        const std::string labelName(line.substr(nameStart, i - nameStart));
        if (!validLabelName(labelName)) return fail(lineNo, "a bad label name", line);
        if (i + 1 >= line.size() || line[i] != '=' || line[i + 1] != '"')
          return fail(lineNo, "no =\" after a label name", line);
        i += 2;
        std::string value;
        bool closed = false;
        while (i < line.size()) {
          const char c = line[i++];
          if (c == '"') {
            closed = true;
            break;
          }
          if (c != '\\') {
            value += c;
            continue;
          }
          if (i >= line.size()) break;
          const char e = line[i++];
          if (e == '\\') value += '\\';
          else if (e == '"') value += '"';
          else if (e == 'n') value += '\n';
          else return fail(lineNo, "an unknown escape in a label value", line);
        }
        if (!closed) return fail(lineNo, "an unclosed label value", line);
        // A line feed may be carried escaped; anything else that breaks or moves a line may not.
        std::string withoutLineFeeds;
        for (char c : value) {
          if (c != '\n') withoutLineFeeds += c;
        }
        if (!cleanUtf8(withoutLineFeeds)) return fail(lineNo, "a label value that is not clean UTF-8", line);
        if (!sample.labels.emplace(labelName, std::move(value)).second) return fail(lineNo, "a repeated label", line);
      }
    }
    if (i >= line.size() || line[i] != ' ') return fail(lineNo, "no single space before the value", line);
    const std::optional<double> value = parseValue(line.substr(i + 1));
    if (!value) return fail(lineNo, "a value that is not a number", line);
    sample.value = *value;
    if (!seriesSeen.insert(sample.labels).second) return fail(lineNo, "a repeated series", line);
    current->samples.push_back(std::move(sample));
  }

  for (const ExpositionFamily& f : out.families) {
    // Ours, or the process families every exporter serves under their standard names.
    if (!f.name.starts_with("dorvik_") && !f.name.starts_with("process_")) {
      return fail(0, "a name without the dorvik_ prefix", f.name);
    }
    if (f.type.empty() || f.help.empty()) return fail(0, "a family without HELP or TYPE", f.name);
    if (f.samples.empty()) return fail(0, "a family without a sample", f.name);
    if ((f.type == "counter") != f.name.ends_with("_total"))
      return fail(0, "_total on a gauge or not on a counter", f.name);
  }
  return out;
}

}  // namespace dorvik::testing
