#!/usr/bin/env bash
# The stand-in host assigns a child to the job and is then killed with SIGKILL from Linux, the
# way a crash or a forced kill ends it: wine closes its handles, and the assigned child must end
# with it while the child it never assigned runs on.
# Usage: plugin_host_killed_test.sh <wine> <plugin_host.exe>   (WINEPREFIX set by CTest)
set -euo pipefail
wine=$1
host=$2
output=$(mktemp)
trap 'rm -f "$output"' EXIT

"$wine" "$host" wait > "$output" &
pid=$!
for _ in $(seq 200); do
  grep -q '^free ' "$output" && break
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
assigned=$(awk '$1 == "assigned" { print $2 }' "$output")
free=$(awk '$1 == "free" { print $2 }' "$output")
if [ -z "$assigned" ] || [ -z "$free" ]; then
  echo "the stand-in host did not report its children:"; cat "$output"
  kill -KILL "$pid" 2>/dev/null || true
  exit 1
fi

kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
# "watch" waits up to 10 s for the assigned child to end, checks the other one still runs,
# and ends that one.
"$wine" "$host" watch "$assigned" "$free"
echo "assigned child $assigned ended with its host; child $free was left alone"
