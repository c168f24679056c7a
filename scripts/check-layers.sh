#!/usr/bin/env bash
# Fails when a file of the application includes a header of a layer above its own. The layer
# libraries catch calls into a higher layer when they link; this catches header-only uses too.
set -euo pipefail
cd "$(dirname "$0")/../app"

# The folders each layer may include, besides its own.
declare -A allowed=(
  [core]=""
  [links]="core"
  [data]="core links"
  [blocs]="core links data tunnel"
  [tunnel]="core"
  [tunnel_desktop]="core links tunnel"
  [services]="core links data blocs tunnel tunnel_desktop"
  [presentation]="core links data blocs tunnel tunnel_desktop services"
)

status=0
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    [ "$target" = "$layer" ] && continue
    [ "$target" = "channel" ] && continue
    [ "$target" = "kestova" ] && continue  # the build's generated settings
    if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "layer violation: $file includes a header of '$target'"
      status=1
    fi
  done < <(grep -rHE '^#include "[a-z_]+/' "$layer" || true)
done
exit $status
