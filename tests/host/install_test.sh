#!/usr/bin/env bash
# Installs a build for the current user into a throw-away home (as "make install
# PREFIX=~/.local" would), then checks the installed tree: the files in their places, the
# kestova:// handler registered with xdg-mime, the installed program running from the prefix
# and taking a link that xdg-open hands to it, and "make uninstall" removing it all again.
#
#   install_test.sh <build folder> <stand-in tools folder> <source folder>
set -euo pipefail
build=$1
fakes=$2
source=$3

if ! command -v xdg-mime > /dev/null || ! command -v xdg-open > /dev/null; then
  echo "xdg-utils is not installed (scripts/install-deps.sh installs it): skipped"
  exit 77
fi

work=$(mktemp -d)
host_pid=
# The build folder's record of a real install of the developer's must survive this test.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp "$manifest" "$work/manifest.saved"
cleanup() {
  if [ -n "$host_pid" ] && kill -0 "$host_pid" 2> /dev/null; then kill -KILL "$host_pid"; fi
  if [ -f "$work/manifest.saved" ]; then cp "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/events" ] && sed 's/^/  event: /' "$work/events" >&2
  [ -f "$work/host.log" ] && sed 's/^/  host: /' "$work/host.log" >&2
  exit 1
}

# A user without a desktop environment: xdg-utils takes its generic paths.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
unset KESTOVA_RESOURCES_DIR KESTOVA_DATA_DIR KESTOVA_PREFERENCES_FILE
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_DIRS=/usr/share
mkdir -p "$XDG_CONFIG_HOME" "$work/run"
chmod 700 "$work/run"
prefix=$HOME/.local

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || fail "install failed"

app=$prefix/lib/kestova-vps
for file in bin/KestovaVPS lib/kestova-vps/KestovaVPS lib/kestova-vps/libapp.so \
    lib/kestova-vps/libkestova_tunnel_desktop_plugin.so lib/kestova-vps/kestova-watchdog \
    lib/kestova-vps/tun.template.json \
    share/applications/kestova-vps.desktop \
    share/icons/hicolor/16x16/apps/kestova-vps.png share/icons/hicolor/256x256/apps/kestova-vps.png \
    share/icons/hicolor/scalable/apps/kestova-vps.svg \
    lib/systemd/system/kestova-vpn@.service share/polkit-1/rules.d/50-kestova-vpn.rules; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
desktop=$prefix/share/applications/kestova-vps.desktop
grep -qx 'MimeType=x-scheme-handler/kestova;' "$desktop" || fail "no scheme in the .desktop file"
grep -qx "Exec=$prefix/bin/KestovaVPS %u" "$desktop" || fail "unexpected Exec line"
unit=$prefix/lib/systemd/system/kestova-vpn@.service
grep -qx "WorkingDirectory=$app" "$unit" || fail "the unit does not point at the installation"
grep -q "/opt/kestova-vps" "$unit" && fail "the unit still names /opt/kestova-vps"

# The installed program loads the module and plugin installed beside it, not the build's.
ldd "$app/KestovaVPS" > "$work/ldd.txt" || fail "ldd failed"
grep -q "libapp.so => $app/libapp.so" "$work/ldd.txt" || fail "libapp.so not found beside the program"

handler=$(xdg-mime query default x-scheme-handler/kestova) || fail "xdg-mime query failed"
[ "$handler" = "kestova-vps.desktop" ] || fail "xdg-mime answers '$handler'"

# The installed program as the first instance; xdg-open starts it again with a link, which
# hands the link over.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run KESTOVA_HOST_EVENTS=$work/events
export KESTOVA_DATA_DIR=$work/data FAKE_SERVICE_DIR=$work/service PATH=$fakes:$PATH
mkdir -p "$work/service"
"$prefix/bin/KestovaVPS" > "$work/host.log" 2>&1 &
host_pid=$!
for _ in $(seq 200); do
  grep -q "^$host_pid first listening$" "$work/events" 2> /dev/null && break
  sleep 0.1
done
grep -q "^$host_pid first listening$" "$work/events" || fail "the installed program did not start"

link='kestova://configure?url=https%3A%2F%2Fsub.test%2Fk%3Fid%3D7'
digest="${#link} $(printf '%s' "$link" | sha256sum | cut -d' ' -f1)"
DISPLAY=:0 xdg-open "$link" > "$work/xdg-open.log" 2>&1 || fail "xdg-open failed: $(cat "$work/xdg-open.log")"
for _ in $(seq 100); do
  grep -qx "$host_pid link $digest" "$work/events" && break
  sleep 0.1
done
grep -qx "$host_pid link $digest" "$work/events" || fail "the link did not reach the running program"
kill -TERM "$host_pid"
wait "$host_pid" || fail "the program did not end cleanly"
host_pid=

make -s -C "$source" uninstall BUILD_DIR="$build" > /dev/null || fail "uninstall failed"
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "installed, registered, reached through xdg-open and removed again"
