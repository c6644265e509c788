#!/usr/bin/env bash
# The fleet kit against a real Prometheus: dorvik-exporter under the fake MacBook tools, scraped
# by a Prometheus that this test starts with the kit's scrape configuration (its file-based
# discovery, its relabelling) and its rules. Checks that:
#
# - the target found through a targets file is up, named and labelled as the configuration
#   says, and a targets file added while Prometheus runs is taken up without a reload;
#   a machine that does not answer shows as down, with DorvikExporterDown pending for it;
# - the exporter, given the kit's web configuration (a certificate of the test's own authority,
#   the bcrypt hash of the test's password), is scraped over TLS with basic auth, a wrong
#   password is refused with 401 and plain HTTP gets no figures;
# - every rule evaluates without error, and the recording rules give figures;
# - the Grafana dashboard's machine picker lists the exporter, and every query of every panel,
#   with the picker's value put in, runs without error and returns data.
#
#   fleet.sh <path to dorvik-exporter> <monitoring directory>
#
# Everything listens on 127.0.0.1 (and 127.0.0.2 for the machine that is down), on ports found
# free at run time. Linux only, as exporter.sh. Exit status 77 (skipped) without prometheus.
set -u

BIN=${1:?usage: fleet.sh <path to dorvik-exporter> <monitoring directory>}
MON=${2:?usage: fleet.sh <path to dorvik-exporter> <monitoring directory>}
[ -x "$BIN" ] || { echo "fleet.sh: $BIN is not an executable" >&2; exit 2; }
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
MON=$(cd "$MON" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

for tool in prometheus curl jq openssl; do
  command -v "$tool" >/dev/null ||
    { echo "SKIP: fleet.sh: $tool is not installed (scripts/install-deps --test installs it)"; exit 77; }
done

e2e_setup fleet
STARTED=()
f_teardown() {
  local pid
  for pid in ${STARTED[@]+"${STARTED[@]}"}; do kill -TERM "$pid" 2>/dev/null; done
  for pid in ${STARTED[@]+"${STARTED[@]}"}; do wait "$pid" 2>/dev/null; done
  e2e_teardown
}
trap f_teardown EXIT

# As Prometheus scrapes here: every 2 s, so a rate over Grafana's $__rate_interval (four
# scrape intervals) has its two samples within seconds.
SCRAPE_INTERVAL=2s
declare -A GRAFANA_VARIABLES=([__rate_interval]=8s [__interval]=2s [__range]=1m)

# f_start <name> <ready URL> <command ...>: the command on a free port (@PORT@ in it and in
# the URL), answering. Sets F_PORT and F_PID.
f_start() {
  local name=$1
  shift
  E2E_READY_CURL=(--cacert "$E2E_TMP/tls/ca.pem")
  if ! e2e_start_on_free_port "$E2E_TMP/$name.out" "$@"; then
    e2e_fail "$name did not start: $(tail -c 600 "$E2E_TMP/$name.out")"
    exit 1
  fi
  F_PORT=$E2E_PORT
  F_PID=$E2E_PID
  STARTED+=("$F_PID")
}

# f_api <path> [curl options]: a Prometheus API answer.
f_api() {
  local path=$1
  shift
  curl -s --max-time 10 -G "http://127.0.0.1:$PROM_PORT/api/v1/$path" "$@"
}

# f_poll <what> <jq test of the answer> <path> [curl options]: asks until the test holds.
f_poll() {
  local what=$1 test=$2 path=$3 start answer
  shift 3
  start=$(e2e_now_ms)
  while :; do
    answer=$(f_api "$path" "$@")
    jq -e "$test" >/dev/null 2>&1 <<<"$answer" && return 0
    if [ $(($(e2e_now_ms) - start)) -ge "$E2E_WAIT_CYCLE" ]; then
      e2e_fail "$what: $(head -c 800 <<<"$answer")"
      return 1
    fi
    sleep 0.25
  done
}

# ---- the exporter and Prometheus, as the kit's configuration has them -----------------------------

mkdir -p "$E2E_TMP/exporter/state" "$E2E_TMP/dorvik/targets" "$E2E_TMP/data" "$E2E_TMP/tls"

# TLS and basic auth as the kit's two examples have them.
PASSWORD=fleet-e2e-password
# bcrypt of $PASSWORD at cost 4, the least: each scrape checks it.
PASSWORD_HASH='$2b$04$rgFHZJz7UopU6GLQrIDbo.V/.Q1Y.xUjNUoHxIZefdjf.nqiQihSq'
# A certificate authority of the test's own, and the exporter's certificate for 127.0.0.1.
(
  cd "$E2E_TMP/tls" &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=dorvik-e2e-ca \
      -keyout ca-key.pem -out ca.pem &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 \
      -keyout exporter-key.pem -out exporter.csr &&
    printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >exporter.ext &&
    openssl x509 -req -in exporter.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 -extfile exporter.ext \
      -out exporter.pem
) >"$E2E_TMP/tls/openssl.log" 2>&1 || { e2e_fail "openssl: $(tail -5 "$E2E_TMP/tls/openssl.log")"; exit 1; }
sed -e "s|/etc/dorvik-exporter/|$E2E_TMP/tls/|g" -e "s|REPLACE-WITH-A-BCRYPT-HASH|$PASSWORD_HASH|" \
  "$MON/exporter/web-config.yml" >"$E2E_TMP/tls/web-config.yml"
f_start exporter "https://127.0.0.1:@PORT@/" env -i "HOME=$E2E_TMP" "PATH=$E2E_FAKETOOLS:/usr/bin:/bin" \
  DORVIK_SCENARIO=macbook CI=true "DORVIK_E2E_MARK=$(e2e_mark exporter)" "DORVIK_E2E_STATE=$E2E_TMP/exporter/state" \
  ${E2E_CHILD_ENV-} "$BIN" --listen 127.0.0.1:@PORT@ --web.config.file "$E2E_TMP/tls/web-config.yml"
EXPORTER_PORT=$F_PORT

# The example's paths under the scratch directory, its intervals shortened.
cp "$E2E_TMP/tls/ca.pem" "$E2E_TMP/dorvik/ca.pem"
echo "$PASSWORD" >"$E2E_TMP/dorvik/password"
sed -e "s|/etc/prometheus/dorvik/|$E2E_TMP/dorvik/|g" \
  -e "s|^\\(  *scrape_interval:\\).*|\\1 $SCRAPE_INTERVAL|" -e "s|^\\(  *evaluation_interval:\\).*|\\1 1s|" \
  -e "s|^\\(  *refresh_interval:\\).*|\\1 1s|" "$MON/prometheus/prometheus.yml" >"$E2E_TMP/prometheus.yml"
# Beside the kit's job, two that must get no figures: a wrong password, and plain HTTP.
cat >>"$E2E_TMP/prometheus.yml" <<YAML
  - job_name: dorvik-wrong-password
    scheme: https
    tls_config:
      ca_file: $E2E_TMP/dorvik/ca.pem
    basic_auth:
      username: prometheus
      password: not-$PASSWORD
    static_configs:
      - targets: ['127.0.0.1:$EXPORTER_PORT']
  - job_name: dorvik-plain-http
    static_configs:
      - targets: ['127.0.0.1:$EXPORTER_PORT']
YAML
cp "$MON/prometheus/dorvik-rules.yml" "$E2E_TMP/"
printf -- '- targets: ["127.0.0.1:%s"]\n  labels:\n    site: e2e\n' "$EXPORTER_PORT" >"$E2E_TMP/dorvik/targets/e2e.yml"
f_start prometheus http://127.0.0.1:@PORT@/-/ready prometheus --config.file="$E2E_TMP/prometheus.yml" \
  --storage.tsdb.path="$E2E_TMP/data" --web.listen-address=127.0.0.1:@PORT@ --log.level=warn
PROM_PORT=$F_PORT

# ---- discovery and relabelling -----------------------------------------------------------------

f_discovery() {
  local ok=0 dead
  f_poll "the exporter found through the targets file is not up as 127.0.0.1 with site e2e" \
    '.data.result | length == 1 and .[0].value[1] == "1"' query --data-urlencode 'query=up{job="dorvik",instance="127.0.0.1",site="e2e"}' || ok=1
  # A second targets file while Prometheus runs: a machine that does not answer.
  dead=$(e2e_free_port)
  printf -- '- targets: ["127.0.0.2:%s"]\n  labels:\n    site: away\n' "$dead" >"$E2E_TMP/dorvik/targets/away.yml"
  f_poll "the machine of a targets file added later is not shown down" \
    '.data.result | length == 1 and .[0].value[1] == "0"' query --data-urlencode 'query=up{job="dorvik",instance="127.0.0.2",site="away"}' || ok=1
  [ $ok = 0 ] && e2e_pass "file-based discovery: 127.0.0.1 up, 127.0.0.2 added without a reload and down"
  return $ok
}

# ---- TLS and basic auth -------------------------------------------------------------------------

# The kit's job is up over TLS with basic auth (f_discovery); a wrong password gets 401, plain
# HTTP gets no figures.
f_access() {
  local ok=0
  f_poll "the scrape with a wrong password was not refused with 401" \
    '[.data.activeTargets[] | select(.labels.job == "dorvik-wrong-password")] | length == 1 and .[0].health == "down" and (.[0].lastError | test("401"))' \
    targets || ok=1
  f_poll "the scrape over plain HTTP is not down" \
    '[.data.activeTargets[] | select(.labels.job == "dorvik-plain-http")] | length == 1 and .[0].health == "down"' targets || ok=1
  local leaked
  leaked=$(f_api query --data-urlencode 'query=count({job=~"dorvik-wrong-password|dorvik-plain-http", __name__=~"dorvik_.+"})' |
    jq -r '.data.result[0].value[1] // empty')
  [ -z "$leaked" ] || { e2e_fail "$leaked series reached Prometheus without TLS or with a wrong password"; ok=1; }
  [ $ok = 0 ] && e2e_pass "over TLS with basic auth: the kit's job up, a wrong password refused with 401, plain HTTP without figures"
  return $ok
}

# ---- the rules in a real Prometheus ------------------------------------------------------------

f_rules() {
  local ok=0 bad
  # Every rule evaluated at least once, none with an error.
  f_poll "not every rule has been evaluated" \
    '[.data.groups[].rules[]] | length > 0 and all(.lastEvaluation | startswith("0001") | not)' rules || ok=1
  bad=$(f_api rules | jq -r '.data.groups[].rules[] | select(.health != "ok") | "\(.name): \(.health) \(.lastError // "")"')
  [ -z "$bad" ] || { e2e_fail "rules in error: $bad"; ok=1; }
  local rule
  for rule in instance:dorvik_memory_used:ratio instance:dorvik_cpu_usage:avg5m instance:dorvik_network_receive_bytes:rate5m \
    instance:dorvik_disk_read_bytes:rate5m instance:dorvik_collect_duration_seconds:avg5m instance:dorvik_cpu_busy:rate5m \
    job:dorvik_health_score:min job:dorvik_memory_pressure:count; do
    f_poll "the recording rule $rule gives nothing" '.data.result | length > 0' query --data-urlencode "query=$rule" || ok=1
  done
  # The machine that is down: its alert waits out its five minutes.
  f_poll "DorvikExporterDown is not pending for the machine that is down" \
    '.data.result | length == 1' query --data-urlencode 'query=ALERTS{alertname="DorvikExporterDown",instance="127.0.0.2",alertstate="pending"}' || ok=1
  # The fake MacBook is well: nothing fires for it. Its temperature sensors are this Linux
  # machine's own, which a virtual machine or a container lacks; a machine without any is no
  # failing probe either.
  local firing
  firing=$(f_api query --data-urlencode 'query=ALERTS{instance="127.0.0.1"}' |
    jq -r '.data.result[].metric.alertname')
  [ -z "$firing" ] || { e2e_fail "alerts for the fake MacBook, which is well: $firing"; ok=1; }
  [ $ok = 0 ] && e2e_pass "every rule evaluates; the recording rules give figures; DorvikExporterDown pending for 127.0.0.2"
  return $ok
}

# ---- the dashboard's queries -----------------------------------------------------------------------

# f_substitute <query> <host regex>: the query as Grafana sends it, its variables filled in.
f_substitute() {
  local query=$1 name
  # A quoted replacement is taken as it is: the host's backslashes stay.
  query=${query//\$\{host\}/"$2"}
  query=${query//\$host/"$2"}
  for name in "${!GRAFANA_VARIABLES[@]}"; do
    query=${query//\$\{$name\}/"${GRAFANA_VARIABLES[$name]}"}
    query=${query//\$$name/"${GRAFANA_VARIABLES[$name]}"}
  done
  printf '%s' "$query"
}

# A tool that missed its deadline (a loaded machine) is not started again for 30 s, and its
# figures are gone meanwhile: a panel of them is waited for past that pause.
F_WAIT_PANEL=$((E2E_WAIT_CYCLE + 35000))

# f_failing_probes: the probes of the exporter that failed at its last scrape, by name.
f_failing_probes() {
  f_api query --data-urlencode 'query=dorvik_probe_success{instance="127.0.0.1"} == 0' |
    jq -r '[.data.result[].metric.probe] | if length == 0 then "none" else join(" ") end'
}

f_dashboard() {
  local ok=0 json=$MON/grafana/dorvik-fleet.json
  jq -e . "$json" >/dev/null || { e2e_fail "the dashboard is not JSON"; return 1; }
  # The machine picker: label_values(SELECTOR, LABEL), as Grafana's Prometheus source runs it.
  local picker selector label hosts
  picker=$(jq -r '.templating.list[] | select(.name == "host") | (.query.query // .query)' "$json")
  if [[ ! "$picker" =~ ^label_values\((.+),\ *([a-zA-Z_]+)\)$ ]]; then
    e2e_fail "the machine picker's query is not label_values(selector, label): $picker"
    return 1
  fi
  selector=${BASH_REMATCH[1]}
  label=${BASH_REMATCH[2]}
  [[ "$selector" == dorvik_hardware_info* ]] || { e2e_fail "the machine picker does not read dorvik_hardware_info: $picker"; ok=1; }
  f_poll "the machine picker ($picker) lists nothing" '.data | length > 0' "label/$label/values" --data-urlencode "match[]=$selector" || return 1
  hosts=$(f_api "label/$label/values" --data-urlencode "match[]=$selector" | jq -r '.data[]')
  grep -qx 127.0.0.1 <<<"$hosts" || { e2e_fail "the machine picker lists '$hosts', not the exporter 127.0.0.1"; ok=1; }
  e2e_pass "the machine picker lists: $(tr '\n' ' ' <<<"$hosts")"
  # Grafana puts a regex-escaped value into the PromQL string: 127\\.0\\.0\\.1.
  local host='127\\.0\\.0\\.1'

  local -a queries=()
  local line
  while IFS= read -r line; do queries+=("$line"); done < <(jq -r '.. | objects | select(has("expr")) | .expr' "$json")
  [ "${#queries[@]}" -gt 0 ] || { e2e_fail "the dashboard has no queries"; return 1; }
  local panels_without misplaced
  panels_without=$(jq -r '.panels[] | select(.type != "row" and ((.targets // []) | length) == 0) | .title' "$json")
  [ -z "$panels_without" ] || { e2e_fail "panels without a query: $panels_without"; ok=1; }
  # Grafana keeps one panel of two with the same id, and lays out a panel wider than its grid
  # on a line of its own; every panel asks the chosen data source.
  misplaced=$(jq -r '.panels | (group_by(.id)[] | select(length > 1) | "id \(.[0].id) twice"),
    (.[] | select(.gridPos.x + .gridPos.w > 24 or .gridPos.w < 1 or .gridPos.h < 1) | "\(.title): \(.gridPos)"),
    (.[] | select(.type != "row" and .datasource.uid != "${datasource}") | "\(.title): data source \(.datasource)")' "$json")
  [ -z "$misplaced" ] || { e2e_fail "dashboard panels: $misplaced"; ok=1; }

  local query sent answer start status
  for query in "${queries[@]}"; do
    sent=$(f_substitute "$query" "$host")
    if grep -q '\$' <<<"$sent"; then
      e2e_fail "a variable the test does not know is left in: $sent"
      ok=1
      continue
    fi
    start=$(e2e_now_ms)
    while :; do
      answer=$(f_api query --data-urlencode "query=$sent")
      status=$(jq -r '.status' <<<"$answer" 2>/dev/null)
      if [ "$status" != success ]; then
        e2e_fail "dashboard query fails: $sent: $(head -c 400 <<<"$answer")"
        ok=1
        break
      fi
      jq -e '.data.result | length > 0' >/dev/null <<<"$answer" && break
      if [ $(($(e2e_now_ms) - start)) -ge "$F_WAIT_PANEL" ]; then
        e2e_fail "dashboard query returns nothing: $sent (probes failing now: $(f_failing_probes))"
        ok=1
        break
      fi
      sleep 0.25
    done
  done
  [ $ok = 0 ] && e2e_pass "all ${#queries[@]} dashboard queries return data"
  return $ok
}

started=$(e2e_now_ms)
rc=0
E2E_FAILURES=0
f_discovery || rc=1
f_access || rc=1
f_rules || rc=1
f_dashboard || rc=1
echo "e2e fleet: $((($(e2e_now_ms) - started) / 1000)) s"
[ $rc = 0 ] && [ "$E2E_FAILURES" = 0 ] || { echo "e2e fleet: failed"; exit 1; }
echo "e2e fleet: all passed"
