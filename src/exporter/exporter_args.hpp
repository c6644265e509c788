#pragma once
// The exporter's command line: dorvik-exporter [--listen HOST:PORT]
// [--[no-]collector.NAME ...] [--help] [--version].
#include <string>
#include <vector>

#include "collect/collector.hpp"
#include "platform/error.hpp"
#include "serve/listen_address.hpp"

namespace dorvik::serve {

struct ExporterArgs {
  enum class Action { Serve, Help, Version };
  Action action = Action::Serve;
  ListenAddress listen = defaultListenAddress();
  // The probes switched on and off (processes, bluetooth, gpu); all are on unless switched off.
  CollectOptions collectors;
};


// The arguments after the program name. "--listen ADDR" and "--listen=ADDR" both work; the
// last --listen wins, and of --collector.NAME and --no-collector.NAME the last of each NAME. --help and --version win over serving, whatever else is given, except
// an argument that is not understood, which is always an error.
Result<ExporterArgs> parseExporterArgs(const std::vector<std::string>& args);

// The usage text of --help, ending in a newline.
std::string exporterUsage();

}  // namespace dorvik::serve
