#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The Debian package as `make package` makes it: its fields and files, the validators'
# verdicts on its desktop entry and metainfo, apt's check that Debian can satisfy its
# dependencies, and the package installed with dpkg into a scratch root, whose programs and
# Python module then run. Usage: debian_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/vellorin-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >cpack.log) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$scratch/vellorin_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb: $(ls "$scratch")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

[ "$(dpkg-deb -f "$deb" Package)" = vellorin ] || fail "Package"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libpng16-16 python3-numpy python3-pandas 'python3 (>= 3.'; do
  grep -qF "$needed" <<<"$depends" || fail "Depends lacks $needed"
done
! grep -q libgif <<<"$depends" || fail "giflib is linked in, yet the package depends on it"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/vellorin ./usr/bin/vellorin-batch ./usr/share/applications/vellorin.desktop \
  ./usr/share/icons/hicolor/32x32/apps/vellorin.png ./usr/share/icons/hicolor/64x64/apps/vellorin.png \
  ./usr/share/icons/hicolor/128x128/apps/vellorin.png ./usr/share/icons/hicolor/256x256/apps/vellorin.png \
  ./usr/share/metainfo/org.vellorin.Vellorin.metainfo.xml \
  ./usr/share/man/man1/vellorin.1.gz ./usr/share/man/man1/vellorin-batch.1.gz \
  ./usr/share/doc/vellorin/copyright; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
grep -qE '^\./usr/lib/python3/dist-packages/vellorin\.cpython-[0-9]+-x86_64-linux-gnu\.so$' <<<"$contents" ||
  fail "the package lacks the Python module"
# Hardened as Debian builds its own: bound at start, read-only relocations, checked libc calls.
unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
for program in vellorin vellorin-batch; do
  dynamic=$(readelf -d "$unpacked/usr/bin/$program") segments=$(readelf -lW "$unpacked/usr/bin/$program")
  symbols=$(readelf -sW --dyn-syms "$unpacked/usr/bin/$program")
  grep -q "BIND_NOW" <<<"$dynamic" || fail "$program is not linked with -z now"
  grep -q "GNU_RELRO" <<<"$segments" || fail "$program has no RELRO segment"
  grep -q "_chk@" <<<"$symbols" || fail "$program calls no fortified libc function"
done
# Each manual page says what the program is and where to report bugs.
for program in vellorin vellorin-batch; do
  page=$(gzip -dc "$unpacked/usr/share/man/man1/$program.1.gz")
  grep -q '^\.SH "REPORTING BUGS"' <<<"$page" || fail "$program's manual page names no address for bugs"
  grep -q "^$program \\\\- " <<<"$page" || fail "$program's manual page has no NAME line"
done
# The licence, in Debian's machine-readable form.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vellorin/copyright)
grep -qx "License: Apache-2.0" <<<"$copyright" || fail "the copyright file does not name the Apache-2.0 licence"

# Installed with dpkg into an empty root of its own (the libraries it needs are this
# machine's, so their packages are not asked for there).
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log"; fail "dpkg -i into a scratch root"; }
dpkg --root="$root" -s vellorin | grep -q '^Status: install ok installed' || fail "dpkg does not list it as installed"

desktop-file-validate "$root/usr/share/applications/vellorin.desktop" || fail "desktop-file-validate"
[ -z "$(desktop-file-validate "$root/usr/share/applications/vellorin.desktop")" ] || fail "desktop-file-validate has hints"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vellorin.Vellorin.metainfo.xml" || fail "appstreamcli validate"
echo "desktop-file-validate and appstreamcli validate --no-net: passed"

# Debian can satisfy what it depends on.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt"; }
grep -q '^Inst vellorin ' "$scratch/apt.log" || { cat "$scratch/apt.log"; fail "apt would not install it"; }

# The installed programs and module run, and agree.
"$root/usr/bin/vellorin-batch" --version | grep -q "^vellorin-batch $version" || fail "vellorin-batch --version"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/vellorin" --version | grep -q "$version" || fail "vellorin --version"
"$root/usr/bin/vellorin-batch" --seed 5 --frames 4 --threshold 3 --summary "$scratch/batch.csv"
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 - "$scratch/batch.csv" "$root" <<'PY' || fail "the installed Python module"
import csv, sys
import vellorin
assert vellorin.__file__.startswith(sys.argv[2] + "/usr/lib/python3/dist-packages/"), vellorin.__file__
sim = vellorin.Simulation(seed=5)
sim.fill()
table = sim.run(4, threshold=3)
row = next(csv.DictReader(open(sys.argv[1])))
assert int(table["moves"].sum()) == int(row["total_moves"]), (table["moves"].sum(), row["total_moves"])
print("the installed module's run of seed 5 equals the installed runner's")
PY
echo "the package installs into a scratch root, and its programs and module run"
