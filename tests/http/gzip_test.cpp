// Which Accept-Encoding values take gzip, and a compressed body that zlib reads back whole.
#include "platform/http/gzip.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace dorvik::http {
namespace {

// Inflates in a single call and hands back a readable marker instead of the data when the stream
// does not end properly, so a truncated body fails the comparison in the test.
std::string gunzip(const std::string& data) {
  z_stream z{};
  // Window bits 15 plus 16 make zlib accept the gzip wrapper only, so a bare zlib stream fails
  // here.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  // The output has to fit in 1 MiB; the largest body below stays under 90,000 bytes.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return done == Z_STREAM_END ? out : "(not a whole gzip member)";
}

TEST(Gzip, AcceptEncodingThatTakesIt) {
  struct Case {
    const char* value;
    bool takes;
  };
  // An explicit q=0 for gzip beats a wildcard, so "gzip; q=0.0, *" is a refusal.
  const Case cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"deflate, GZIP;q=0.5", true},
      {"*", true},
      {"x-gzip", true},
      {"identity", false},
      {"", false},
      {"gzip;q=0", false},
      {"gzip; q=0.0, *", false},
      {"*;q=0", false},
      {"br, *;q=0.1", true},
      {"gzipper", false},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptsGzip(c.value), c.takes) << c.value;
}

TEST(Gzip, CompressedBodyReadsBackWhole) {
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "dorvik_cpu_core_usage_ratio{cpu=\"" + std::to_string(i) + "\"} 0.25\n";
  const std::optional<std::string> packed = gzipCompress(body);
  ASSERT_TRUE(packed.has_value());
  EXPECT_LT(packed->size(), body.size() / 4);
  EXPECT_EQ(gunzip(*packed), body);
  // An empty body still has to become a complete gzip member. A missing result turns into "x",
  // which gunzip reports as no member, so that fails too.
  EXPECT_EQ(gunzip(gzipCompress("").value_or("x")), "");
}

}  // namespace
}  // namespace dorvik::http
