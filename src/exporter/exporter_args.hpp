#pragma once
// The exporter's command line: dorvik-exporter [--listen HOST:PORT] [--help] [--version].
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "serve/listen_address.hpp"

namespace dorvik::serve {

struct ExporterArgs {
  enum class Action { Serve, Help, Version };
  Action action = Action::Serve;
  ListenAddress listen = defaultListenAddress();
};

// The arguments after the program name. "--listen ADDR" and "--listen=ADDR" both work; the
// last --listen wins. --help and --version win over serving, whatever else is given, except
// an argument that is not understood, which is always an error.
Result<ExporterArgs> parseExporterArgs(const std::vector<std::string>& args);

// The usage text of --help, ending in a newline.
std::string exporterUsage();

}  // namespace dorvik::serve
