#pragma once
// The lines of the Prometheus text format (0.0.4): families with their HELP and TYPE lines,
// samples with escaped label values and numbers Prometheus reads back exactly. The metric and
// label names are the caller's own constants; only label values come from outside.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::exposition {

struct Label {
  std::string_view name;
  std::string_view value;  // any bytes
};

// `raw` as text that is safe in a label value: what is not UTF-8, the C0 controls but the line
// feed, the C1 controls, DEL and the line and paragraph separators (U+2028, U+2029) each become
// U+FFFD. Not escaped yet.
std::string cleanLabelValue(std::string_view raw);

// A label value as it stands between the double quotes: cleaned, then backslash, double quote
// and line feed escaped.
void appendLabelValue(std::string& out, std::string_view raw);

// The values cleaned, and each repeat of an earlier one given " (2)", " (3)", ...: the first
// suffix that no other value has, so the result holds no two alike.
std::vector<std::string> uniqueLabelValues(const std::vector<std::string_view>& raw);

// Appends families and their samples to one text.
class Writer {
 public:
  // A full snapshot's text is about 10 KB; growing to it would copy it several times.
  Writer() { out_.reserve(16384); }

  // Starts a family. Its HELP and TYPE lines are written with its first sample, so that a
  // family without a sample leaves no line. `type` is "gauge" or "counter".
  void family(std::string_view name, std::string_view type, std::string_view help);

  // One sample of the family begun last. A label with an empty value is left out, as
  // Prometheus reads it the same as none.
  void sample(std::initializer_list<Label> labels, double value);
  void sample(std::initializer_list<Label> labels, std::uint64_t value);
  void sample(std::initializer_list<Label> labels, std::int64_t value);
  void sample(double value) { sample({}, value); }
  void sample(std::uint64_t value) { sample({}, value); }
  void sample(std::int64_t value) { sample({}, value); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beginSample(std::initializer_list<Label> labels);

  std::string out_;
  std::string_view name_, type_, help_;
  bool headerWritten_ = true;
};

// A number as the format writes it: the shortest text that reads back as the same double,
// "NaN", "+Inf" or "-Inf".
std::string formatValue(double value);

}  // namespace dorvik::exposition
