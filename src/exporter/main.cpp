// dorvik-exporter: serves the machine's figures to Prometheus over HTTP, one collection cycle
// per scrape, until SIGTERM or SIGINT (status 0) or SIGHUP (status 129).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/startup.hpp"
#include "platform/exec/stop_on_signal.hpp"
#include "platform/http/http_server.hpp"
#include "exporter/exporter_args.hpp"
#include "exporter/exporter_cycle.hpp"
#include "exporter/tool_pause.hpp"
#include "serve/routes.hpp"

// CMake passes the project's version; a compile outside it (the macOS compile check) has none.
#ifndef DORVIK_VERSION
#define DORVIK_VERSION "unknown"
#endif

namespace {

// A command line or an address it cannot serve on: one line, status 2.
constexpr int kUsageStatus = 2;

[[noreturn]] void fail(const std::string& text, int status) {
  std::fprintf(stderr, "dorvik-exporter: %s\n", text.c_str());
  dorvik::leaveProcess(status);
}

// SIGTERM and SIGINT are a stop: status 0. The exporter has no configuration for a SIGHUP to
// re-read, and a hang-up is not a stop that a service manager asked for: a non-zero status
// lets one that restarts on failure bring it back (systemd counts SIGHUP and status 0 alike
// as a clean end).
int exitStatusFor(int signal) {
  if (signal != SIGHUP) return 0;
  std::fputs("dorvik-exporter: hung up (SIGHUP); exiting with status 129\n", stderr);
  return 128 + SIGHUP;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvik;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const Result<serve::ExporterArgs> parsed = serve::parseExporterArgs(args);
  if (!parsed.ok()) fail(parsed.err->text(), kUsageStatus);
  if (parsed.value.action == serve::ExporterArgs::Action::Help) {
    std::fputs(serve::exporterUsage().c_str(), stdout);
    leaveProcess(0);
  }
  if (parsed.value.action == serve::ExporterArgs::Action::Version) {
    std::fputs("dorvik-exporter " DORVIK_VERSION "\n", stdout);
    leaveProcess(0);
  }

  std::shared_ptr<Collector> collector = startUp();
  if (MaybeError err = exec::exitOnSignal(&exitStatusFor)) fail(err->text(), 1);
  // Scrapes come at Prometheus's interval: the busy shares are measured over the time since
  // the previous one, from counters read now, with no sampling wait on the scrape. The first
  // scrape's span starts here.
  collector->options = parsed.value.collectors;
  collector->options.cpuSinceLastCycle = true;
  collector->caches.cpuTimes.prime(*collector->deps.sys);
  // A tool that missed its deadline is left alone for a while instead of costing every scrape
  // its deadline.
  serve::PausingRunner pausingRunner(*collector->deps.runner);
  collector->deps.runner = &pausingRunner;

  serve::ScrapeCoordinator coordinator(serve::exporterCycle(std::move(collector), DORVIK_VERSION));
  const serve::ScrapeFn scrape = [&coordinator](std::chrono::milliseconds timeout) {
    return coordinator.scrape(timeout);
  };
  http::HttpServer server([&scrape](const http::HttpRequest& request) { return serve::answer(request, scrape); },
                          &serve::errorText);
  const serve::ListenAddress& listen = parsed.value.listen;
  if (MaybeError err = server.bind(listen.host, listen.port, listen.ipv6)) fail(err->text(), kUsageStatus);
  if (MaybeError err = server.serve()) fail(err->text(), 1);
  leaveProcess(0);
}
