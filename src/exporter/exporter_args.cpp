#include "exporter/exporter_args.hpp"

#include <cmath>
#include <optional>

#include "platform/text.hpp"
#include "serve/quote.hpp"

namespace dorvik::serve {
namespace {

constexpr const char* kUsageLine =
    "usage: dorvik-exporter [--listen HOST:PORT] [--web.config.file PATH] [--timeout-offset SECONDS] "
    "[--[no-]collector.NAME ...] [--help] [--version]";

// The switch of the probe a collector's name stands for; null for a name that is none.
bool* collectorSwitch(CollectOptions& options, std::string_view name) {
  if (name == "processes") return &options.processes;
  if (name == "bluetooth") return &options.bluetooth;
  if (name == "gpu") return &options.gpu;
  return nullptr;
}

// The value of `flag` at args[i], given as "--flag VALUE" or "--flag=VALUE"; `i` moves past
// it. Nothing when args[i] is another flag.
std::optional<Result<std::string>> valueOf(const std::string& flag, const std::string& what,
                                           const std::vector<std::string>& args, std::size_t& i) {
  const std::string& arg = args[i];
  if (arg == flag) {
    if (i + 1 == args.size()) return failure<std::string>(Error(flag + " needs " + what));
    return success(args[++i]);
  }
  if (arg.rfind(flag + "=", 0) == 0) return success(arg.substr(flag.size() + 1));
  return std::nullopt;
}

}  // namespace

Result<ExporterArgs> parseExporterArgs(const std::vector<std::string>& args) {
  ExporterArgs parsed;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg.rfind("--collector.", 0) == 0 || arg.rfind("--no-collector.", 0) == 0) {
      const bool on = arg.rfind("--collector.", 0) == 0;
      const std::string_view name = std::string_view(arg).substr(on ? 12 : 15);
      bool* enabled = collectorSwitch(parsed.collectors, name);
      if (!enabled) {
        return failure<ExporterArgs>(Error("unknown collector \"" + quoteForMessage(name) +
                                           "\" (the collectors are processes, bluetooth and gpu)"));
      }
      *enabled = on;
    } else if (auto listen = valueOf("--listen", "an address (HOST:PORT)", args, i)) {
      if (!listen->ok()) return failure<ExporterArgs>(*listen);
      Result<ListenAddress> address = parseListenAddress(listen->value);
      if (!address.ok()) return failure<ExporterArgs>(address);
      parsed.listen = address.value;
    } else if (auto file = valueOf("--web.config.file", "a file name", args, i)) {
      if (!file->ok()) return failure<ExporterArgs>(*file);
      if (file->value.empty()) return failure<ExporterArgs>(Error("--web.config.file needs a file name"));
      parsed.webConfigFile = file->value;
    } else if (auto offset = valueOf("--timeout-offset", "a number of seconds", args, i)) {
      if (!offset->ok()) return failure<ExporterArgs>(*offset);
      const std::optional<double> seconds = text::parseReal(offset->value);
      if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 60) {
        return failure<ExporterArgs>(
            Error("bad timeout offset \"" + quoteForMessage(offset->value) + "\": a number of seconds from 0 to 60"));
      }
      parsed.timeoutOffset = std::chrono::milliseconds(std::llround(*seconds * 1000));
    } else {
      return failure<ExporterArgs>(Error("unknown argument \"" + quoteForMessage(arg) + "\" (" + kUsageLine + ")"));
    }
  }
  if (help) {
    parsed.action = ExporterArgs::Action::Help;
  } else if (version) {
    parsed.action = ExporterArgs::Action::Version;
  }
  return success(parsed);
}

std::string exporterUsage() {
  return std::string(kUsageLine) +
         "\n"
         "\n"
         "Serves the machine's figures to Prometheus: GET /metrics runs one collection and\n"
         "answers in the text exposition format 0.0.4.\n"
         "\n"
         "  --listen HOST:PORT        where to listen (default " +
         formatListenAddress(defaultListenAddress()) +
         ", this machine only);\n"
         "                            :PORT or 0.0.0.0:PORT opens it to the network, [::1]:PORT is IPv6\n"
         "  --web.config.file PATH    TLS and basic auth, in the web configuration format\n"
         "                            Prometheus's exporters share; read again when it changes\n"
         "  --timeout-offset SECONDS  taken off Prometheus's scrape timeout, so that a collection\n"
         "                            that overruns is answered before Prometheus gives up (default 0.5)\n"
         "  --no-collector.NAME, --collector.NAME\n"
         "                            switch a probe and its figures off or on (all are on): NAME is\n"
         "                            processes (the busiest processes, whose cost grows with their\n"
         "                            number), bluetooth or gpu\n"
         "  --help                    print this text and exit\n"
         "  --version                 print the version and exit\n";
}

}  // namespace dorvik::serve
