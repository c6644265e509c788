#include "exporter/exporter_args.hpp"

#include "serve/quote.hpp"

namespace dorvik::serve {
namespace {

constexpr std::string_view kUsageLine =
    "usage: dorvik-exporter [--listen HOST:PORT] [--[no-]collector.NAME ...] [--help] [--version]";

// The switch of the probe a collector's name stands for; null for a name that is none.
bool* collectorSwitch(CollectOptions& options, std::string_view name) {
  if (name == "processes") return &options.processes;
  if (name == "bluetooth") return &options.bluetooth;
  if (name == "gpu") return &options.gpu;
  return nullptr;
}

}  // namespace

Result<ExporterArgs> parseExporterArgs(const std::vector<std::string>& args) {
  ExporterArgs parsed;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    const bool on = arg.rfind("--collector.", 0) == 0;
    if (on || arg.rfind("--no-collector.", 0) == 0) {
      const std::string_view name = std::string_view(arg).substr(on ? 12 : 15);
      bool* enabled = collectorSwitch(parsed.collectors, name);
      if (!enabled) {
        return failure<ExporterArgs>(Error("unknown collector \"" + quoteForMessage(name) +
                                           "\" (the collectors are processes, bluetooth and gpu)"));
      }
      *enabled = on;
      continue;
    }
    if (arg == "--listen") {
      if (i + 1 == args.size()) return failure<ExporterArgs>(Error("--listen needs an address (HOST:PORT)"));
      value = args[++i];
    } else if (arg.rfind("--listen=", 0) == 0) {
      value = arg.substr(9);
    } else {
      return failure<ExporterArgs>(Error("unknown argument \"" + quoteForMessage(arg) + "\" (" + std::string(kUsageLine) + ")"));
    }
    Result<ListenAddress> address = parseListenAddress(value);
    if (!address.ok()) return failure<ExporterArgs>(*address.err);
    parsed.listen = address.value;
  }
  if (help) {
    parsed.action = ExporterArgs::Action::Help;
  } else if (version) {
    parsed.action = ExporterArgs::Action::Version;
  }
  return success(parsed);
}

std::string exporterUsage() {
  return std::string(kUsageLine) + "\n"
         "\n"
         "Serves the machine's figures to Prometheus: GET /metrics runs one collection and\n"
         "answers in the text exposition format 0.0.4.\n"
         "\n"
         "  --listen HOST:PORT  where to listen (default " +
         formatListenAddress(defaultListenAddress()) +
         ", this machine only);\n"
         "                      :PORT or 0.0.0.0:PORT opens it to the network, [::1]:PORT is IPv6\n"
         "  --no-collector.NAME, --collector.NAME\n"
         "                      switch a probe and its figures off or on (all are on): NAME is\n"
         "                      processes (the busiest processes, whose cost grows with their\n"
         "                      number), bluetooth or gpu\n"
         "  --help              print this text and exit\n"
         "  --version           print the version and exit\n";
}

}  // namespace dorvik::serve
