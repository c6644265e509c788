// GPU probe: system_profiler's description of each adapter (cached ten minutes by the
// Collector), powermetrics' busy share of the first one, and nvidia-smi elsewhere.
#include "probes/gpu.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <regex>

#include "platform/text.hpp"
#include "probes/tool_failures.hpp"

namespace dorvik {

namespace {

using namespace text;
using nlohmann::json;

constexpr std::chrono::milliseconds kProfilerDeadline{4000};
constexpr std::chrono::milliseconds kPowermetricsDeadline{2000};
constexpr std::chrono::milliseconds kNvidiaDeadline{600};

// Deeper documents are refused before parsing: the decoder and the document's destructor
// must never recurse without bound.
constexpr int kMaxJSONDepth = 256;
// A residency line is short; the number is looked for this far after its label at most, which
// also keeps the regex engine's backtracking shallow on an enormous line.
constexpr std::size_t kResidencyWindow = 256;

GPUStatus placeholder(std::string name, std::string note) {
  GPUStatus g;
  g.Name = std::move(name);
  g.Usage = 0;
  g.Note = std::move(note);
  return g;
}

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// A member the probe reads: absent or null is empty text, any other type fails the decoding.
bool readText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

struct Adapter {
  std::string name, vram, vendor, metal, cores;
};

Result<std::vector<GPUStatus>> buildAdapters(const json& doc) {
  auto typeError = [](const std::string& what) {
    return failure(Error("json: cannot unmarshal " + what + " in SPDisplaysDataType document"),
                   std::vector<GPUStatus>{});
  };
  std::vector<Adapter> adapters;
  if (!doc.is_null()) {
    if (!doc.is_object()) return typeError("a non-object document");
    auto list = doc.find("SPDisplaysDataType");
    if (list != doc.end() && !list->is_null()) {
      if (!list->is_array()) return typeError("a non-array SPDisplaysDataType");
      for (const auto& el : *list) {
        if (el.is_null()) continue;
        if (!el.is_object()) return typeError("a non-object adapter");
        Adapter a;
        bool ok = readText(el, "_name", a.name) && readText(el, "spdisplays_vram", a.vram) &&
                  readText(el, "spdisplays_vendor", a.vendor) && readText(el, "spdisplays_metal", a.metal) &&
                  readText(el, "sppci_cores", a.cores);
        if (!ok) return typeError("a non-text member of an adapter");
        adapters.push_back(std::move(a));
      }
    }
  }

  std::vector<GPUStatus> out;
  for (const auto& a : adapters) {
    if (a.name.empty()) continue;
    std::vector<std::string> parts;
    if (!a.vram.empty()) parts.push_back("VRAM " + a.vram);
    if (!a.metal.empty()) parts.push_back(a.metal);
    if (!a.vendor.empty()) parts.push_back(a.vendor);
    GPUStatus g;
    g.Name = a.name;
    g.Usage = -1;
    g.CoreCount = parseI64(a.cores).value_or(0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) g.Note += " · ";
      g.Note += parts[i];
    }
    out.push_back(std::move(g));
  }
  if (out.empty()) out.push_back(placeholder("GPU info unavailable", "Unable to parse system_profiler output"));
  return success(std::move(out));
}

// The number of the first match of `re` in `text`, where every match begins with `label`.
std::optional<double> firstResidency(std::string_view text, std::string_view label, const std::regex& re) {
  for (std::size_t pos = text.find(label); pos != std::string_view::npos; pos = text.find(label, pos + 1)) {
    std::string_view window = text.substr(pos, kResidencyWindow);
    std::match_results<std::string_view::const_iterator> m;
    if (std::regex_search(window.begin(), window.end(), m, re, std::regex_constants::match_continuous)) {
      // The first match decides, whether or not its number parses.
      return parseReal(std::string_view(&*m[1].first, static_cast<std::size_t>(m[1].length())));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<GPUStatus>> parseDisplaysJSON(std::string_view text) {
  if (!nestingWithin(text, kMaxJSONDepth)) {
    return failure(Error("SPDisplaysDataType document nested too deeply"), std::vector<GPUStatus>{});
  }
  try {
    json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return failure(Error("invalid SPDisplaysDataType JSON document"), std::vector<GPUStatus>{});
    return buildAdapters(doc);
  } catch (const std::exception& e) {
    return failure(Error(std::string("SPDisplaysDataType document: ") + e.what()), std::vector<GPUStatus>{});
  }
}

double parseGPUResidency(std::string_view text) {
  static const std::regex gpuActiveResidencyRe(R"(GPU HW active residency:\s+([\d.]+)%)");
  static const std::regex gpuIdleResidencyRe(R"(GPU idle residency:\s+([\d.]+)%)");
  if (auto active = firstResidency(text, "GPU HW active residency:", gpuActiveResidencyRe)) return *active;
  if (auto idle = firstResidency(text, "GPU idle residency:", gpuIdleResidencyRe)) return 100 - *idle;
  return -1;
}

std::vector<GPUStatus> parseNvidiaSMI(std::string_view text) {
  std::vector<GPUStatus> out;
  forEachLine(trim(text), [&](std::string_view line) {
    auto f = split(line, ',');
    if (f.size() < 4) return true;
    GPUStatus g;
    g.Usage = parseReal(trim(f[0])).value_or(0);
    g.MemoryUsed = parseReal(trim(f[1])).value_or(0);
    g.MemoryTotal = parseReal(trim(f[2])).value_or(0);
    g.Name = std::string(trim(f[3]));
    out.push_back(std::move(g));
    return true;
  });
  if (out.empty()) out.push_back(placeholder(std::string(kGPUReadFailed), std::string(kGPUReadFailedNote)));
  return out;
}

Result<std::vector<GPUStatus>> readMacGPUInfo(Deps& deps) {
  if (!deps.runner->commandExists("system_profiler")) {
    return failure(Error("system_profiler unavailable"), std::vector<GPUStatus>{});
  }
  auto res = deps.runner->runCmd(exec::Context::withTimeout(kProfilerDeadline), "system_profiler",
                                 {"-json", "SPDisplaysDataType"});
  if (res.err) return failure(*res.err, std::vector<GPUStatus>{});
  return parseDisplaysJSON(res.out);
}

double getMacGPUUsage(Deps& deps) {
  auto res = deps.runner->runCmd(exec::Context::withTimeout(kPowermetricsDeadline), "powermetrics",
                                 {"--samplers", "gpu_power", "-i", "500", "-n", "1"});
  if (res.err) return -1;
  return parseGPUResidency(res.out);
}

Result<std::vector<GPUStatus>> GPUCache::collect(Deps& deps, TimePoint now) {
  bool due = cachedGPU.empty() || lastGPUAt == kZeroTime || now - lastGPUAt >= descriptionTTL;
  if (due) {
    auto info = readMacGPUInfo(deps);
    if (info.ok() && !info.value.empty()) {
      cachedGPU = std::move(info.value);
      lastGPUAt = now;
    }
  }
  if (!cachedGPU.empty()) {
    std::vector<GPUStatus> copy = cachedGPU;
    copy.front().Usage = getMacGPUUsage(deps);
    return success(std::move(copy));
  }
  if (!deps.runner->commandExists("nvidia-smi")) {
    return success(std::vector<GPUStatus>{placeholder(std::string(kNoGPUMetrics), std::string(kNoGPUMetricsNote))});
  }
  auto res = deps.runner->runCmd(
      exec::Context::withTimeout(kNvidiaDeadline), "nvidia-smi",
      {"--query-gpu=utilization.gpu,memory.used,memory.total,name", "--format=csv,noheader,nounits"});
  if (res.err) return failure(toolError("nvidia-smi", *res.err), std::vector<GPUStatus>{});
  return success(parseNvidiaSMI(res.out));
}

}  // namespace dorvik
