#pragma once
// A root directory of our own, filled by a test and removed afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace dorvik::testing {

class ScratchRoot {
 public:
  ScratchRoot() {
    std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/dorvik-root-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchRoot() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  const std::string& path() const { return path_; }
  // Rewrites the file in place, so a descriptor kept open reads the new bytes.
  void write(const std::string& relative, const std::string& bytes) const {
    std::string full = path_ + "/" + relative;
    for (std::size_t slash = full.find('/', path_.size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
      ::mkdir(full.substr(0, slash).c_str(), 0755);
    }
    std::ofstream(full, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

}  // namespace dorvik::testing
