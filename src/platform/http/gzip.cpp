#include "platform/http/gzip.hpp"

#include <zlib.h>

#include <cstdlib>

#include "platform/text.hpp"

namespace dorvik::http {

bool acceptsGzip(std::string_view acceptEncoding) {
  bool star = false;
  std::optional<bool> gzip;
  for (std::string_view item : text::split(acceptEncoding, ',')) {
    const std::size_t semicolon = item.find(';');
    const std::string coding = text::asciiLower(text::trim(item.substr(0, semicolon)));
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      const std::string params = text::asciiLower(item.substr(semicolon + 1));
      const std::size_t q = params.find("q=");
      if (q != std::string::npos) {
        const std::optional<double> weight = text::parseReal(text::trim(std::string_view(params).substr(q + 2)));
        refused = weight && *weight <= 0;
      }
    }
    if (coding == "gzip" || coding == "x-gzip") gzip = !refused;
    if (coding == "*") star = !refused;
  }
  return gzip.value_or(star);
}

std::optional<std::string> gzipCompress(std::string_view data) {
  z_stream z{};
  // 15 window bits, and 16 more for the gzip wrapper rather than zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  const std::size_t size = out.size() - z.avail_out;
  deflateEnd(&z);
  if (done != Z_STREAM_END) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace dorvik::http
