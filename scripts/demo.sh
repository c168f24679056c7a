#!/usr/bin/env bash
# Runs the app against local stand-ins, so the whole flow can be tried without the xray core or
# sing-box: a demo subscription service (scripts/demo_server.py), the stand-in core and the fake
# service tools from <build>/fakes, all in a throw-away folder that is removed on exit.
#
#   scripts/demo.sh [build-folder] [--traffic limited|low|exhausted|unlimited|none]
#
# Paste the key it prints, wait for the servers, press the power button.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
shift || true
traffic=limited
while [ $# -gt 0 ]; do
  case "$1" in
    --traffic) traffic=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 64 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
for needed in "$build_dir/bin/KestovaVPS" "$build_dir/fakes/xray" "$build_dir/fakes/systemctl"; do
  [ -e "$needed" ] || { echo "missing $needed: build first (cmake --build $build_dir)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kestova-demo.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

data="$work/Kestova VPS"
resources="$work/resources"
mkdir -p "$data" "$resources"
chmod 700 "$data"
# As an installation has them: the core and the service template in the resources folder.
cp "$build_dir/fakes/xray" "$resources/xray"
cp "$build_dir/bin/tun.template.json" "$resources/"
# The simulated TUN service: installed and stopped.
echo 1 > "$data/state"

python3 "$here/demo_server.py" --traffic "$traffic" --port-file "$work/port" >/dev/null &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "the demo server did not start" >&2; exit 1; }
port=$(cat "$work/port")

export KESTOVA_DATA_DIR="$data"
export KESTOVA_PREFERENCES_FILE="$data/preferences.json"
export KESTOVA_RESOURCES_DIR="$resources"
export KESTOVA_VENDOR_URL="http://127.0.0.1:$port"
export FAKE_SERVICE_DIR="$data"
export PATH="$build_dir/fakes:$PATH"

echo "Demo data folder: $data"
echo "Paste this key:   http://127.0.0.1:$port/sub/demo"

run=("$build_dir/bin/KestovaVPS")
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "No display: running under xvfb-run"
    run=(xvfb-run -a "${run[@]}")
  else
    echo "KestovaVPS needs a display: install xvfb or set QT_QPA_PLATFORM=offscreen" >&2
    exit 1
  fi
fi
"${run[@]}"
