#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages as `make package` makes them, vellorin (the programs) and
# python3-vellorin (the module): their fields and files, lintian's verdict (no error, no
# warning), the validators' verdicts on the desktop entry and metainfo, the bash completion,
# apt's check that Debian can satisfy their dependencies, and both installed with dpkg into a
# scratch root, whose programs and Python module then run. Usage: debian_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/vellorin-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The guide first, as `make package` builds it: the package carries it offline (where the
# build has it: it needs every front end).
guide=()
if [ -d "$build/docs-cmake" ]; then
  cmake --build "$build" --target docs >"$scratch/docs.log" 2>&1 || { cat "$scratch/docs.log"; fail "make docs"; }
  guide=(./usr/share/doc/vellorin/guide/index.html ./usr/share/doc/vellorin/guide/experiments.html)
fi
(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >cpack.log) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$scratch/vellorin_${version}_amd64.deb python=$scratch/python3-vellorin_${version}_amd64.deb
for package in "$deb" "$python"; do
  [ -f "$package" ] || fail "no $package: $(ls "$scratch")"
  echo "package: $(basename "$package"), $(stat -c %s "$package") bytes"
  [ "$(dpkg-deb -f "$package" Architecture)" = amd64 ] || fail "Architecture"
done
[ "$(dpkg-deb -f "$deb" Package)" = vellorin ] || fail "Package"
[ "$(dpkg-deb -f "$python" Package)" = python3-vellorin ] || fail "Package"

# Each package depends on what it needs and no more: the programs on no Python at all.
depends=$(dpkg-deb -f "$deb" Depends) pythonDepends=$(dpkg-deb -f "$python" Depends)
echo "vellorin Depends: $depends"
echo "python3-vellorin Depends: $pythonDepends"
for needed in libqt6widgets6 libpng16-16; do grep -qF "$needed" <<<"$depends" || fail "Depends lacks $needed"; done
! grep -q python <<<"$depends" || fail "the programs' package depends on Python"
for needed in python3-numpy python3-pandas 'python3 (>= 3.' libpng16-16; do
  grep -qF "$needed" <<<"$pythonDepends" || fail "python3-vellorin's Depends lacks $needed"
done
! grep -q libqt6 <<<"$pythonDepends" || fail "the module's package depends on Qt"
! grep -q libgif <<<"$depends$pythonDepends" || fail "giflib is linked in, yet a package depends on it"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/vellorin ./usr/bin/vellorin-batch ./usr/share/applications/vellorin.desktop \
  ./usr/share/icons/hicolor/32x32/apps/vellorin.png ./usr/share/icons/hicolor/64x64/apps/vellorin.png \
  ./usr/share/icons/hicolor/128x128/apps/vellorin.png ./usr/share/icons/hicolor/256x256/apps/vellorin.png \
  ./usr/share/icons/hicolor/scalable/apps/vellorin.svg ./usr/share/metainfo/org.vellorin.Vellorin.metainfo.xml \
  ./usr/share/man/man1/vellorin.1.gz ./usr/share/man/man1/vellorin-batch.1.gz \
  ./usr/share/man/man1/vellorin-batch-merge.1.gz ./usr/share/man/man1/vellorin-batch-report.1.gz \
  ./usr/share/man/man1/vellorin-batch-verify.1.gz ./usr/share/bash-completion/completions/vellorin-batch \
  ./usr/share/doc/vellorin/copyright ./usr/share/doc/vellorin/changelog.gz ./usr/share/doc/vellorin/README.md \
  "${guide[@]}"; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
! grep -q dist-packages <<<"$contents" || fail "the programs' package holds the Python module"
pythonContents=$(dpkg-deb -c "$python" | awk '{print $6}')
grep -qE '^\./usr/lib/python3/dist-packages/vellorin\.cpython-[0-9]+-x86_64-linux-gnu\.so$' <<<"$pythonContents" ||
  fail "python3-vellorin lacks the Python module"
for file in ./usr/share/doc/python3-vellorin/copyright ./usr/share/doc/python3-vellorin/changelog.gz \
  ./usr/lib/python3/dist-packages/vellorin-stubs/__init__.pyi; do
  grep -qxF "$file" <<<"$pythonContents" || fail "python3-vellorin lacks $file"
done
# The changelog names the version packaged.
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vellorin/changelog.gz | gzip -dc)
[ "$(dpkg-parsechangelog -l- -SVersion <<<"$changelog")" = "$version" ] || fail "the changelog's version is not $version"

# lintian, as Debian's archive runs it: no error and no warning.
lintian --tag-display-limit 0 "$deb" "$python" >"$scratch/lintian.log" 2>&1 || true
grep -v -e '^running with root privileges' -e '^N: ' "$scratch/lintian.log" || true
! grep -qE '^[EW]: ' "$scratch/lintian.log" || fail "lintian found errors or warnings"
echo "lintian: no error, no warning"
# Hardened as Debian builds its own: bound at start, read-only relocations, checked libc calls.
unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
for program in vellorin vellorin-batch; do
  dynamic=$(readelf -d "$unpacked/usr/bin/$program") segments=$(readelf -lW "$unpacked/usr/bin/$program")
  symbols=$(readelf -sW --dyn-syms "$unpacked/usr/bin/$program")
  [ "$(readelf -h "$unpacked/usr/bin/$program" | awk '/Type:/ {print $2}')" = DYN ] || fail "$program is not a PIE"
  grep -q "BIND_NOW" <<<"$dynamic" || fail "$program is not linked with -z now"
  grep -q "GNU_RELRO" <<<"$segments" || fail "$program has no RELRO segment"
  grep -q "_chk@" <<<"$symbols" || fail "$program calls no fortified libc function"
done
# Each manual page says what the program (or the runner's form) is and where to report bugs.
for program in vellorin-batch-merge vellorin-batch-report vellorin-batch-verify; do
  page=$(gzip -dc "$unpacked/usr/share/man/man1/$program.1.gz")
  grep -q "^$program \\\\- " <<<"$page" || fail "$program's manual page has no NAME line"
  grep -q "^\\.B vellorin-batch" <<<"$page" || fail "$program's manual page has no synopsis"
done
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
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" "$python" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log"; fail "dpkg -i into a scratch root"; }
for package in vellorin python3-vellorin; do
  dpkg --root="$root" -s $package | grep -q '^Status: install ok installed' || fail "dpkg does not list $package as installed"
done

desktop-file-validate "$root/usr/share/applications/vellorin.desktop" || fail "desktop-file-validate"
[ -z "$(desktop-file-validate "$root/usr/share/applications/vellorin.desktop")" ] || fail "desktop-file-validate has hints"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vellorin.Vellorin.metainfo.xml" || fail "appstreamcli validate"
echo "desktop-file-validate and appstreamcli validate --no-net: passed"

# Debian can satisfy what it depends on.
apt-get install --simulate --no-install-recommends "$deb" "$python" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt"; }
for package in vellorin python3-vellorin; do
  grep -q "^Inst $package " "$scratch/apt.log" || { cat "$scratch/apt.log"; fail "apt would not install $package"; }
done
# The programs alone pull in no Python stack.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt-programs.log" 2>&1 ||
  { cat "$scratch/apt-programs.log"; fail "apt (the programs alone)"; }
! grep -qE '^Inst python3-(numpy|pandas) ' "$scratch/apt-programs.log" || fail "the programs alone pull in numpy or pandas"

# The completion offers what the runner takes: its forms, its options, a choice's values.
complete_words() {  # the words bash offers after typing "$@" and Tab
  bash --norc -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vellorin_batch; printf "%s\n" "${COMPREPLY[@]}"' \
    complete "$root/usr/share/bash-completion/completions/vellorin-batch" vellorin-batch "$@"
}
[ "$(complete_words "ver")" = verify ] || fail "completion of a form: $(complete_words "ver")"
grep -qx -- --seeds <<<"$(complete_words "--see")" || fail "completion of --see: $(complete_words "--see")"
grep -qx -- --measures <<<"$(complete_words "--measu")" || fail "completion of --measu"
[ "$(complete_words --move-rule "unh" | sort | tr '\n' ' ')" = "unhappy unhappy-any " ] || fail "completion of a choice"
mkdir -p "$scratch/results/study"
[ "$(cd "$scratch/results" && complete_words report "st")" = study ] || fail "completion of report's folder"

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
