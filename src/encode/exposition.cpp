#include "encode/exposition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/term/utf8.hpp"

namespace dorvik::exposition {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Code points that end a line for some reader of the text, or move a terminal's cursor. The
// line feed is not among them: the format has an escape for it.
bool unsafeInLabel(char32_t cp) {
  return (cp < 0x20 && cp != '\n') || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Formatted on the stack: the shortest double is at most 24 characters, a 64-bit integer 20.
template <class T>
void appendFormatted(std::string& out, T v) {
  char buf[32];
  const auto result = fmt::format_to_n(buf, sizeof buf, "{}", v);
  out.append(buf, std::min(result.size, sizeof buf));
}

void appendNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
  } else {
    appendFormatted(out, v);
  }
}

// HELP text escapes backslash and line feed only.
void appendHelp(std::string& out, std::string_view help) {
  if (std::none_of(help.begin(), help.end(), [](char c) { return c == '\\' || c == '\n'; })) {
    out += help;
    return;
  }
  for (char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// Appends the code point that starts at raw[i], or U+FFFD for a broken sequence or one that
// is unsafe in a label; returns the bytes it took.
std::size_t appendCleanCodePoint(std::string& out, std::string_view raw, std::size_t i) {
  const term::detail::Decoded d = term::detail::decodeUtf8(raw, i);
  if (d.len == 0) {
    out += kReplacement;
    return 1;
  }
  if (unsafeInLabel(d.cp)) {
    out += kReplacement;
  } else {
    out.append(raw.substr(i, d.len));
  }
  return d.len;
}

}  // namespace

std::string cleanLabelValue(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) i += appendCleanCodePoint(out, raw, i);
  return out;
}

void appendLabelValue(std::string& out, std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    // A run of plain ASCII, nearly every byte of every name, is copied whole.
    std::size_t plain = i;
    while (plain < raw.size()) {
      const auto b = static_cast<unsigned char>(raw[plain]);
      if (b < 0x20 || b >= 0x7F || b == '\\' || b == '"') break;
      ++plain;
    }
    out.append(raw.substr(i, plain - i));
    i = plain;
    if (i == raw.size()) break;
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\n') {
      out += "\\n";
      ++i;
      continue;
    }
    i += appendCleanCodePoint(out, raw, i);
  }
}

std::vector<std::string> uniqueLabelValues(const std::vector<std::string_view>& raw) {
  std::vector<std::string> out;
  out.reserve(raw.size());
  for (std::string_view r : raw) out.push_back(cleanLabelValue(r));
  std::set<std::string, std::less<>> taken(out.begin(), out.end());
  std::set<std::string, std::less<>> seen;
  for (std::string& value : out) {
    if (seen.insert(value).second) continue;
    // A repeat: the first free suffix, never one that another value already has.
    for (std::size_t n = 2;; ++n) {
      std::string candidate = fmt::format("{} ({})", value, n);
      if (taken.insert(candidate).second) {
        seen.insert(candidate);
        value = std::move(candidate);
        break;
      }
    }
  }
  return out;
}

void Writer::family(std::string_view name, std::string_view type, std::string_view help) {
  name_ = name;
  type_ = type;
  help_ = help;
  headerWritten_ = false;
}

void Writer::beginSample(std::initializer_list<Label> labels) {
  if (!headerWritten_) {
    out_ += "# HELP ";
    out_ += name_;
    out_ += ' ';
    appendHelp(out_, help_);
    out_ += "\n# TYPE ";
    out_ += name_;
    out_ += ' ';
    out_ += type_;
    out_ += '\n';
    headerWritten_ = true;
  }
  out_ += name_;
  bool first = true;
  for (const Label& l : labels) {
    // An empty value is the same as no label to Prometheus: it is left out.
    if (l.value.empty()) continue;
    out_ += first ? '{' : ',';
    first = false;
    out_ += l.name;
    out_ += "=\"";
    appendLabelValue(out_, l.value);
    out_ += '"';
  }
  if (!first) out_ += '}';
  out_ += ' ';
}

void Writer::sample(std::initializer_list<Label> labels, double value) {
  beginSample(labels);
  appendNumber(out_, value);
  out_ += '\n';
}

void Writer::sample(std::initializer_list<Label> labels, std::uint64_t value) {
  beginSample(labels);
  appendFormatted(out_, value);
  out_ += '\n';
}

void Writer::sample(std::initializer_list<Label> labels, std::int64_t value) {
  beginSample(labels);
  appendFormatted(out_, value);
  out_ += '\n';
}

std::string formatValue(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

}  // namespace dorvik::exposition
