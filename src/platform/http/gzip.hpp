#pragma once
// Answers compressed for the clients that ask (Prometheus sends "Accept-Encoding: gzip"): the
// exposition shrinks to a fifth.
#include <optional>
#include <string>
#include <string_view>

namespace dorvik::http {

// Whether an Accept-Encoding value takes gzip: "gzip" or "*" among its codings, with no q=0.
bool acceptsGzip(std::string_view acceptEncoding);

// The gzip member of `data`; nothing should zlib fail.
std::optional<std::string> gzipCompress(std::string_view data);

}  // namespace dorvik::http
