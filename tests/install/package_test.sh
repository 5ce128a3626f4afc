#!/usr/bin/env bash
# Builds the Debian package with scripts/package, lists its contents and control data,
# unpacks it into a temporary root (dpkg -x), runs the unpacked program, and runs lintian
# on it when lintian is installed (no error allowed).
# Usage: package_test.sh <source folder> <build folder>
set -euo pipefail
source_dir="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

deb="$("$source_dir/scripts/package" "$build" "$work/out" | tail -1)"
[ -f "$deb" ] || fail "scripts/package made no package"
version="$("$build/veltrano-server" --version | awk '{print $2}')"
[ "$(basename "$deb")" = "veltrano-server_${version}_$(dpkg --print-architecture).deb" ] || fail "package name $(basename "$deb")"

dpkg-deb -c "$deb" > "$work/contents"
for f in ./usr/bin/veltrano-server \
         ./usr/share/veltrano-server/templates/reversestring.html \
         ./usr/share/veltrano-server/templates/serverfunctioninvoker.html \
         ./usr/share/veltrano-server/templates/integracoes.html \
         ./usr/share/veltrano-server/templates/fluxos.html \
         ./usr/share/veltrano-server/config.ini.sample \
         ./lib/systemd/system/veltrano-server.service \
         ./usr/lib/sysusers.d/veltrano-server.conf \
         ./usr/share/doc/veltrano-server/copyright \
         ./usr/share/doc/veltrano-server/changelog.gz \
         ./usr/share/doc/veltrano-server/README.md \
         ./usr/share/man/man1/veltrano-server.1.gz; do
  grep -q " $f\$" "$work/contents" || fail "missing from the package: $f"
done
! grep -q "veltrano-sim" "$work/contents" || fail "the simulator is in the package"
! grep -q " ./etc/" "$work/contents" || fail "the package ships files in /etc (config.ini is made by postinst)"
awk '{print $2}' "$work/contents" | sort -u | grep -qx "root/root" || fail "files not owned by root"

dpkg-deb -f "$deb" Package Version Architecture Depends > "$work/control"
grep -q "^Package: veltrano-server$" "$work/control" || fail "Package field"
grep -q "^Version: $version$" "$work/control" || fail "Version field"
grep -q "^Depends: adduser, .*libc6" "$work/control" || fail "Depends lacks adduser or libc6: $(cat "$work/control")"

# The maintainer scripts: the user and an owner-only config.ini from the sample, kept on upgrade.
dpkg-deb -e "$deb" "$work/DEBIAN"
grep -q "adduser --system" "$work/DEBIAN/postinst" || fail "postinst creates no system user"
grep -q "install -m 0600 -o veltrano -g veltrano /usr/share/veltrano-server/config.ini.sample" "$work/DEBIAN/postinst" \
  || fail "postinst does not make config.ini owner-only"
grep -q '\[ ! -e /etc/veltrano-server/config.ini \]' "$work/DEBIAN/postinst" || fail "postinst would replace config.ini"
sh -n "$work/DEBIAN/postinst" && sh -n "$work/DEBIAN/postrm" || fail "maintainer script syntax"

# Unpacked into a temporary root: the program runs and finds its templates there.
dpkg -x "$deb" "$work/root"
"$work/root/usr/bin/veltrano-server" --version | grep -q "^veltrano-server $version$" || fail "unpacked --version"
unit="$work/root/lib/systemd/system/veltrano-server.service"
grep -q "^ExecStart=/usr/bin/veltrano-server --headless --config /etc/veltrano-server/config.ini$" "$unit" \
  || fail "the unit does not start /usr/bin/veltrano-server with /etc/veltrano-server/config.ini"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$work/root/usr/bin/veltrano-server" --init-erp "$work/erp" --demo > /dev/null
printf '[Server]\nPort=%s\nDatabase=sqlite:%s/erp\nUser=arven\nLogLevel=error\n' "$port" "$work" > "$work/config.ini"
mkdir "$work/empty" "$work/home"
(cd "$work/empty" && exec env -u XDG_CACHE_HOME -u STATE_DIRECTORY HOME="$work/home" \
   "$work/root/usr/bin/veltrano-server" --headless --config "$work/config.ini" > "$work/server.log" 2>&1) &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.05
done
for path in / /Fluxos /Integracoes; do
  code=$(curl -s -o "$work/page" -w '%{http_code}' "http://127.0.0.1:$port$path")
  [ "$code" = 200 ] || fail "$path answered $code from the unpacked program"
done

if command -v lintian > /dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian found errors"; }
  cat "$work/lintian.log"
else
  echo "lintian not installed: package not checked by it (scripts/install-deps installs it)" >&2
fi
echo "package built, listed, unpacked and served: $(basename "$deb")"
