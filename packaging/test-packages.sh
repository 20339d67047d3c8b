#!/usr/bin/env bash
# Builds the Debian packages from the current build into a scratch folder, unpacks them into a
# scratch root and runs what they install. Exit 77 (skipped) where dpkg-deb or cpack is missing.
set -euo pipefail
build=$(realpath "$1")  # and $2: the source tree
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (the Debian packages cannot be built or unpacked here)"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvane-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
app=$(ls "$scratch"/out/corvane_*.deb 2>/dev/null | head -1)
server=$(ls "$scratch"/out/corvane-server_*.deb 2>/dev/null | head -1)
[ -n "$app" ] || fail "no corvane_*.deb"
[ -n "$server" ] || fail "no corvane-server_*.deb"

root="$scratch/root"
for deb in "$app" "$server"; do dpkg-deb -x "$deb" "$root"; done

# What each package says about itself: dependencies found by dpkg-shlibdeps, the maintainer
# scripts that create and remove the user, folders and settings.
dpkg-deb -f "$server" Depends | grep -q 'libpq5' || fail "corvane-server does not depend on libpq5: $(dpkg-deb -f "$server" Depends)"
dpkg-deb -f "$server" Depends | grep -q 'postgresql' || fail "corvane-server does not depend on PostgreSQL"
dpkg-deb -f "$app" Depends | grep -q 'libqt6quick6' || fail "corvane does not depend on Qt Quick: $(dpkg-deb -f "$app" Depends)"
mkdir "$scratch/control"
dpkg-deb -e "$server" "$scratch/control"
for script in postinst prerm postrm; do [ -x "$scratch/control/$script" ] || fail "corvane-server has no $script"; done
grep -q 'adduser --system' "$scratch/control/postinst" || fail "postinst creates no system user"
grep -q '/etc/corvane-server/env' "$scratch/control/postinst" || fail "postinst creates no settings file"
grep -q 'purge' "$scratch/control/postrm" || fail "postrm does not handle purge"

for f in usr/share/applications/corvane.desktop usr/share/icons/hicolor/scalable/apps/corvane.svg \
         usr/lib/systemd/system/corvane-server.service usr/lib/systemd/system/corvane-server-backup.timer \
         usr/share/corvane-server/env.default usr/share/corvane-server/server/db/auth_tables.sql; do
  [ -e "$root/$f" ] || fail "$f is not in the packages"
done
grep -q '^MimeType=x-scheme-handler/corvane;' "$root/usr/share/applications/corvane.desktop" || fail "no corvane:// handler"
grep -q '^Exec=/usr/bin/corvane %u' "$root/usr/share/applications/corvane.desktop" || fail "the desktop entry does not start /usr/bin/corvane"
source=$(realpath "$2")
[ "$(ls "$root"/usr/share/corvane-server/supabase/migrations/*.sql | wc -l)" = "$(ls "$source"/supabase/migrations/*.sql | wc -l)" ] ||
  fail "the packaged migrations are not the source tree's"

"$root/usr/bin/corvane-server" --help >"$scratch/help.txt" || fail "corvane-server --help exited $?"
grep -q 'corvane-server backup' "$scratch/help.txt" || fail "corvane-server --help: $(head -3 "$scratch/help.txt")"
# /usr/bin/corvane links to /usr/lib/corvane/corvane: follow it inside the scratch root.
link=$(readlink "$root/usr/bin/corvane")
version=$(QT_QPA_PLATFORM=offscreen "$root$link" --version) || fail "corvane --version exited $?"
[[ "$version" == corvane\ * ]] || fail "corvane --version said: $version"

if command -v systemd-analyze >/dev/null; then
  # Checked on this machine with ExecStart pointing at the unpacked binary; any complaint fails.
  mkdir "$scratch/units"
  cp "$root"/usr/lib/systemd/system/corvane-server* "$scratch/units/"
  sed -i "s#/usr/bin/corvane-server#$root/usr/bin/corvane-server#" "$scratch/units/"*
  out=$(cd "$scratch/units" && systemd-analyze verify --man=no ./corvane-server.service \
          ./corvane-server-backup.service ./corvane-server-backup.timer 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  echo "note: systemd-analyze is not installed; the units were not verified"
fi
if command -v lintian >/dev/null; then
  # Errors fail; warnings (systemctl in maintainer scripts, no manual pages) are Debian's advice.
  out=$(lintian "$app" "$server" 2>&1 | grep '^E:') && fail "lintian: $out"
else
  echo "note: lintian is not installed; the packages were not linted"
fi
echo "packages: $(basename "$app") $(basename "$server"); installed programs run: $version"
