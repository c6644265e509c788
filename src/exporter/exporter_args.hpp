#pragma once
// The exporter's command line: dorvik-exporter [--listen HOST:PORT] [--web.config.file PATH]
// [--timeout-offset SECONDS] [--[no-]collector.NAME ...] [--help] [--version].
#include <chrono>
#include <string>
#include <vector>

#include "collect/collector.hpp"
#include "platform/error.hpp"
#include "serve/listen_address.hpp"
#include "serve/routes.hpp"

namespace dorvik::serve {

struct ExporterArgs {
  enum class Action { Serve, Help, Version };
  Action action = Action::Serve;
  ListenAddress listen = defaultListenAddress();
  // The probes switched on and off (processes, bluetooth, gpu); all are on unless switched off.
  CollectOptions collectors;
  std::string webConfigFile;  // empty: plain HTTP, no users
  std::chrono::milliseconds timeoutOffset = kDefaultTimeoutOffset;
};

// The arguments after the program name. "--flag VALUE" and "--flag=VALUE" both work; the last
// of a flag wins, and of --collector.NAME and --no-collector.NAME the last of each NAME. --help
// and --version win over serving, whatever else is given, except an argument that is not
// understood, which is always an error.
Result<ExporterArgs> parseExporterArgs(const std::vector<std::string>& args);

// The usage text of --help, ending in a newline.
std::string exporterUsage();

}  // namespace dorvik::serve
