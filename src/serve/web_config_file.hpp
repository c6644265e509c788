#pragma once
// The web configuration file as it is now: read at start, and again whenever it (or, through
// the TLS context, one of the files it names) changes, so that a renewed certificate or a
// changed password takes effect without a restart.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/http/file_stamp.hpp"
#include "serve/web_config.hpp"

namespace dorvik::serve {

class WebConfigFile {
 public:
  // `report` hears of each re-read that fails, once per change of the file.
  using Report = std::function<void(const std::string& error)>;
  explicit WebConfigFile(std::string path, Report report = {});

  // From any thread. The error reads "web config PATH: WHAT" in one line.
  Result<std::shared_ptr<const WebConfig>> current();

 private:
  const std::string path_;
  const Report report_;
  std::mutex mu_;
  std::optional<http::FileStamp> stamp_;
  bool read_ = false;
  Result<std::shared_ptr<const WebConfig>> last_;
};

}  // namespace dorvik::serve
