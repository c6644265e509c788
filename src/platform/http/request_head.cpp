/*
 * Cuts incoming bytes into lines and turns the lines into an HttpRequest, however the bytes are
 * split on arrival. feed() looks for newlines and keeps an unfinished line in pending_ until the
 * rest comes; parseLine() takes one whole line, the request line first, then headers until an
 * empty line. A broken rule goes through refuse(), which fixes the status and leaves a state that
 * feed() no longer acts on.
 */
#include "platform/http/request_head.hpp"

#include <algorithm>

#include "platform/http/gzip.hpp"

namespace dorvik::http {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; nothing when an escape is broken or gives a NUL or a control byte.
std::optional<std::string> decodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // An escape cut off by the end of the path counts as broken: in "/a%4" the second digit
      // would lie past the end, so lo is -1.
      const int hi = i + 1 < raw.size() ? hexValue(raw[i + 1]) : -1;
      const int lo = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%0A" is refused just like the raw byte. The cast keeps bytes from
    // 0x80 up, negative where char is signed, from passing for control bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    out += c;
  }
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

RequestHeadParser::State RequestHeadParser::refuse(int status) {
  refusal_ = status;
  state_ = State::Refused;
  pending_.clear();
  return state_;
}

RequestHeadParser::State RequestHeadParser::feed(std::string_view bytes) {
  while (state_ == State::NeedMore && !bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::size_t take = newline == std::string_view::npos ? bytes.size() : newline + 1;
    seen_ += take;
    const std::size_t lineSoFar = pending_.size() + take;
    // The 2 is room for CR and LF: at a limit of 8192, a full line with its ending makes 8194 and
    // still passes. Both limits are tested before the append, so they also bound pending_.
    if (!haveRequestLine_ && lineSoFar > limits_.requestLine + 2) return refuse(414);
    if (seen_ > limits_.head) return refuse(haveRequestLine_ ? 431 : 414);
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (newline == std::string_view::npos) break;
    std::string_view line(pending_);
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // `line` points into pending_, which is cleared before parsing, so the text needs storage of
    // its own.
    const std::string copy(line);
    pending_.clear();
    parseLine(copy);
  }
  return state_;
}

RequestHeadParser::State RequestHeadParser::parseLine(std::string_view line) {
  if (!haveRequestLine_) {
    // Blank lines before the request line are tolerated, as clients may send one after a body.
    if (line.empty()) return state_;
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == last) return refuse(400);
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, last - first - 1);
    const std::string_view version = line.substr(last + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
      return refuse(400);
    }
    // The query is cut off before decoding, so an escaped question mark stays in the path:
    // "/a%3Fb?c" gives "/a?b".
    std::optional<std::string> path = decodePath(target.substr(0, target.find('?')));
    if (!path) return refuse(400);
    request_.method = std::string(method);
    request_.path = std::move(*path);
    haveRequestLine_ = true;
    return state_;
  }
  if (line.empty()) {
    state_ = State::Done;
    return state_;
  }
  const std::size_t colon = line.find(':');
  // The token test also refuses an empty name, a blank before the colon and a continuation line
  // that starts with a blank.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return refuse(400);
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trimBlanks(line.substr(colon + 1));
  // When one of these headers is sent twice, the later value replaces the earlier; other headers
  // are checked for form and dropped.
  if (equalsIgnoringCase(name, "X-Prometheus-Scrape-Timeout-Seconds")) {
    request_.scrapeTimeout = std::string(value);
  } else if (equalsIgnoringCase(name, "Authorization")) {
    request_.authorization = std::string(value);
  } else if (equalsIgnoringCase(name, "Accept-Encoding")) {
    request_.acceptsGzip = http::acceptsGzip(value);
  }
  return state_;
}

}  // namespace dorvik::http
