#pragma once
// The exporter's own families in the text exposition format: dorvik_exporter_build_info and
// the process_* families, named as every Prometheus exporter names them. Pure.
#include <string>

#include "records/exporter_status.hpp"

namespace dorvik {

// The families, each with its HELP and TYPE lines; none of the process_* families when the
// process was not read, and no start time or descriptor limit that is not known.
std::string encodeExporterStatus(const ExporterStatus& status);

}  // namespace dorvik
