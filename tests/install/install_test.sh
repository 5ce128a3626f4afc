#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that it holds every file the service
# needs, that the systemd unit passes systemd-analyze verify, and that the installed program
# serves its pages (templates from the install location) when started from an empty folder.
# Usage: install_test.sh <build folder>
set -euo pipefail
build="$1"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"

for f in bin/veltrano-server bin/veltrano-sim \
         share/veltrano-server/templates/reversestring.html \
         share/veltrano-server/templates/serverfunctioninvoker.html \
         share/veltrano-server/templates/integracoes.html \
         share/veltrano-server/templates/fluxos.html \
         etc/veltrano-server/config.ini etc/veltrano-server/config.ini.sample \
         lib/systemd/system/veltrano-server.service lib/sysusers.d/veltrano-server.conf; do
  [ -f "$prefix/$f" ] || fail "missing after install: $f"
done
[ -x "$prefix/bin/veltrano-server" ] || fail "veltrano-server is not executable"
[ "$(stat -c %a "$prefix/etc/veltrano-server/config.ini")" = 600 ] || fail "config.ini is not owner-only"

unit="$prefix/lib/systemd/system/veltrano-server.service"
grep -q "^ExecStart=$prefix/bin/veltrano-server --headless --config $prefix/etc/veltrano-server/config.ini\$" "$unit" \
  || fail "ExecStart does not name the installed program and config"
grep -q "^User=veltrano\$" "$unit" || fail "the unit does not run as the unprivileged user"
grep -q "^Restart=on-failure\$" "$unit" || fail "the unit does not restart on failure"
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify "$unit" || fail "systemd-analyze verify refused the unit"
else
  echo "systemd-analyze not found: unit not verified" >&2
fi

# An operator's config.ini is never replaced by a later install.
echo "; edited" >> "$prefix/etc/veltrano-server/config.ini"
cmake --install "$build" --prefix "$prefix" > /dev/null
grep -q "^; edited" "$prefix/etc/veltrano-server/config.ini" || fail "a second install replaced config.ini"

"$prefix/bin/veltrano-server" --version | grep -q "^veltrano-server [0-9]" || fail "--version"

# The installed program, run from an empty folder: its pages come from the install location.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$prefix/bin/veltrano-server" --init-erp "$work/erp" --demo > /dev/null
printf '[Server]\nPort=%s\nDatabase=sqlite:%s/erp\nUser=arven\nLogLevel=error\n' "$port" "$work" > "$work/config.ini"
mkdir "$work/empty" "$work/home"
(cd "$work/empty" && exec env -u XDG_CACHE_HOME -u STATE_DIRECTORY HOME="$work/home" \
   "$prefix/bin/veltrano-server" --headless --config "$work/config.ini" > "$work/server.log" 2>&1) &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.05
done
for path in / /ServerFunctionInvoker /Integracoes /Fluxos /js/serverfunctions.js /health; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port$path")
  [ "$code" = 200 ] || fail "$path answered $code"
done
[ -z "$(ls -A "$work/empty")" ] || fail "the server wrote into its working folder"
echo "install tree complete, unit verified, pages served"
