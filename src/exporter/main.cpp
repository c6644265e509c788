// dorvik-exporter: serves the machine's figures to Prometheus over HTTP, one collection cycle
// per scrape, until SIGTERM or SIGINT (status 0) or SIGHUP (status 129).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exporter/exporter_args.hpp"
#include "exporter/exporter_cycle.hpp"
#include "exporter/tool_pause.hpp"
#include "platform/exec/stop_on_signal.hpp"
#include "platform/http/http_server.hpp"
#include "runtime/startup.hpp"
#include "serve/routes.hpp"
#include "serve/web_access.hpp"
#include "serve/web_config_file.hpp"

// CMake passes the project's version; a compile outside it (the macOS compile check) has none.
#ifndef DORVIK_VERSION
#define DORVIK_VERSION "unknown"
#endif

namespace {

// A command line, a web configuration or an address it cannot serve on: one line, status 2.
constexpr int kUsageStatus = 2;

[[noreturn]] void fail(std::string text, int status) {
  // File names from the command line or the web configuration may hold any byte.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  std::fprintf(stderr, "dorvik-exporter: %s\n", text.c_str());
  dorvik::leaveProcess(status);
}

// SIGTERM and SIGINT are a stop: status 0. The exporter reads its web configuration again by
// itself when it changes, and a hang-up is not a stop that a service manager asked for: a non-zero status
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
  if (!parsed.ok()) fail(parsed.errorText(), kUsageStatus);
  if (parsed.value.action == serve::ExporterArgs::Action::Help) {
    std::fputs(serve::exporterUsage().c_str(), stdout);
    leaveProcess(0);
  }
  if (parsed.value.action == serve::ExporterArgs::Action::Version) {
    std::fputs("dorvik-exporter " DORVIK_VERSION "\n", stdout);
    leaveProcess(0);
  }

  // The web configuration is checked whole before anything starts: its TLS files load.
  std::unique_ptr<serve::WebConfigFile> webConfig;
  bool tls = false;
  if (!parsed.value.webConfigFile.empty()) {
    // A file that turned bad while serving refuses every request until mended; it is said why.
    webConfig = std::make_unique<serve::WebConfigFile>(parsed.value.webConfigFile, [](const std::string& error) {
      std::string line = error;
      for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
      }
      std::fprintf(stderr, "dorvik-exporter: %s (refusing requests until it is mended)\n", line.c_str());
    });
    const auto first = webConfig->current();
    if (!first.ok()) fail(first.errorText(), kUsageStatus);
    if (const auto& tlsSettings = first.value->tls) {
      if (MaybeError err = http::checkTlsSettings(*tlsSettings)) fail("web config: " + err->text(), kUsageStatus);
      tls = true;
    }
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

  // The cycle reads the server's counts; the server is made after the cycle it serves.
  std::atomic<const http::HttpServer*> serverRef{nullptr};
  serve::ScrapeCoordinator coordinator(serve::exporterCycle(std::move(collector), DORVIK_VERSION, [&serverRef] {
    const http::HttpServer* server = serverRef.load();
    return server != nullptr ? server->stats() : http::RequestStats{};
  }));
  serve::BasicAuth basicAuth;
  serve::Routes routes;
  routes.scrape = [&coordinator](std::chrono::milliseconds timeout, const std::string& scraper) {
    return coordinator.scrape(timeout, scraper);
  };
  routes.timeoutOffset = parsed.value.timeoutOffset;
  if (webConfig) routes.access = serve::webConfigAccess(*webConfig, basicAuth);
  http::HttpServer server([&routes](const http::HttpRequest& request) { return serve::answer(request, routes); },
                          &serve::errorText);
  serverRef = &server;
  if (tls) server.useTls(serve::webConfigTls(*webConfig));
  const serve::ListenAddress& listen = parsed.value.listen;
  if (MaybeError err = server.bind(listen.host, listen.port, listen.ipv6)) fail(err->text(), kUsageStatus);
  if (MaybeError err = server.serve()) fail(err->text(), 1);
  leaveProcess(0);
}
