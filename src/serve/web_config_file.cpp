/*
 * Keeps the last result for the configuration file and hands it out for as long as the file's
 * stamp stays the same. Otherwise current() reads the file again, has parseWebConfig parse it and
 * keeps the new result, be it a configuration or an error.
 */
#include "serve/web_config_file.hpp"

#include "serve/quote.hpp"

namespace dorvik::serve {
namespace {

constexpr std::size_t kMostBytes = 1 << 20;

// "/etc/web.yml" gives "/etc" and "/web.yml" gives "/"; a bare "web.yml" gives "", which leaves
// relative names in the file as they are.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WebConfigFile::WebConfigFile(std::string path, Report report) : path_(std::move(path)), report_(std::move(report)) {}

Result<std::shared_ptr<const WebConfig>> WebConfigFile::current() {
  // Held through the read, the parse and the report, so one thread re-reads while the others wait;
  // `report_` must not call current().
  std::lock_guard<std::mutex> lock(mu_);
  // Taken before the read, so that a change made in between shows as a new stamp at the next call.
  const std::optional<http::FileStamp> now = http::stampOf(path_);
  if (read_ && now && stamp_ && *now == *stamp_) return last_;
  const bool first = !read_;
  read_ = true;
  stamp_ = now;
  const std::string shown = "web config " + quoteForMessage(path_) + ": ";
  Result<std::string> text = http::readSmallFile(path_, kMostBytes);
  if (!text.ok()) {
    // Not remembered as read: the next request looks again, and is told once.
    const bool told = !first && !last_.ok() && !stamp_;
    stamp_.reset();
    last_ = failure<std::shared_ptr<const WebConfig>>(Error(shown + "cannot read it: " + text.errorText()));
    if (!first && !told && report_) report_(last_.errorText());
    return last_;
  }
  Result<WebConfig> parsed = parseWebConfig(text.value, directoryOf(path_));
  if (!parsed.ok()) {
    last_ = failure<std::shared_ptr<const WebConfig>>(Error(shown + parsed.errorText()));
    // The stamp is kept here, so an unchanged file returns this error again without another parse
    // or report.
    if (!first && report_) report_(last_.errorText());
  } else {
    last_ = success(std::make_shared<const WebConfig>(std::move(parsed.value)));
  }
  return last_;
}

}  // namespace dorvik::serve
