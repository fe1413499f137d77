#!/usr/bin/env bash
# Checks what Tellane installs, from a Release build folder: check-install.sh FOLDER
#  - the Debian package made from it: its metadata, its files, its desktop entry, its manual pages,
#    what lintian finds (nothing but the known findings below), and that what it holds runs;
#  - a user's own install (prefix ~/.local): everything where hosts, the desktop and man look.
# Nothing is installed on this machine: the package is only unpacked, the user install goes into a
# scratch home folder.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
uri="https://norl.audio/plugins/tellane"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

# Every file a working install has, below its prefix (bundles aside: they move with the prefix).
expected_files=(
    bin/tellane
    bin/tellane-render
    share/applications/tellane.desktop
    share/icons/hicolor/scalable/apps/tellane.svg
    share/man/man1/tellane.1.gz
    share/man/man1/tellane-render.1.gz
    share/bash-completion/completions/tellane-render
    share/doc/tellane/copyright
    share/doc/tellane/changelog.gz
    share/doc/tellane/OFL.txt
)
icon_sizes=(16 22 24 32 48 64 128 256 512)
bundle_files=(Tellane.lv2/manifest.ttl Tellane.lv2/dsp.ttl Tellane.lv2/libTellane.so)
vst3_files=(Tellane.vst3/Contents/x86_64-linux/Tellane.so)

# check_tree PREFIX LV2_FOLDER VST3_FOLDER
check_tree() {
    local prefix=$1 lv2=$2 vst3=$3 file size difference
    for file in "${expected_files[@]}"; do
        [[ -f $prefix/$file ]] || fail "missing $prefix/$file"
    done
    for size in "${icon_sizes[@]}"; do
        file=$prefix/share/icons/hicolor/${size}x${size}/apps/tellane.png
        [[ -f $file ]] || fail "missing $file"
        [[ $(identify -format '%wx%h' "$file") == "${size}x${size}" ]] || fail "$file is not $size pixels square"
    done
    for file in "${bundle_files[@]}"; do
        [[ -f $lv2/$file ]] || fail "missing $lv2/$file"
    done
    for file in "${vst3_files[@]}"; do
        [[ -f $vst3/$file ]] || fail "missing $vst3/$file"
    done
    [[ -x $prefix/bin/tellane && -x $prefix/bin/tellane-render ]] || fail "the programs in $prefix/bin cannot run"
    # The SVG draws what the PNGs show.
    rsvg-convert -w 256 -h 256 "$prefix/share/icons/hicolor/scalable/apps/tellane.svg" -o "$scratch/svg.png" \
        || fail "the SVG icon cannot be drawn"
    difference=$(compare -metric RMSE "$scratch/svg.png" "$prefix/share/icons/hicolor/256x256/apps/tellane.png" null: 2>&1 \
        | sed 's/.*(\(.*\))/\1/' || true)
    awk -v d="$difference" 'BEGIN { exit !(d < 0.02) }' || fail "the SVG icon differs from the PNG ones (RMSE $difference)"
}

# A manual page must format without a warning and say what its program does.
check_manual_page() {
    local page=$1 name=$2 text warnings
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 > /dev/null) || fail "man cannot read $page"
    [[ -z $warnings ]] || fail "$page: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2> /dev/null | col -b)
    grep -q "^NAME" <<< "$text" || fail "$page has no NAME section"
    grep -q "$name" <<< "$text" || fail "$page does not name $name"
}

echo "== The Debian package"
(cd "$build" && rm -f package/*.deb && cpack -G DEB --config CPackConfig.cmake > "$scratch/cpack.log") \
    || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/package/*.deb)
[[ $(basename "$deb") == "tellane_${version}_amd64.deb" ]] || fail "unexpected package name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tellane ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), the project is $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is $(field Architecture)"
[[ $(field Section) == sound ]] || fail "Section is $(field Section)"
depends=$(field Depends)
for library in libc6 libstdc++6 libasound2 libfreetype6 libflac12 libvorbis0a libsndfile1; do
    grep -q "\b$library\b" <<< "$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -I "$deb" | grep "^ Description: reverb" > /dev/null || fail "the description's synopsis is missing"

# The changelog's version is the package's.
changelog_version=$(zcat -f "$here/resources/install/debian/changelog" | sed -n '1s/^tellane (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] || fail "the changelog's version $changelog_version is not $version"

# Every file belongs to root, as dpkg installs it.
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[[ $owners == root/root ]] || fail "files owned by: $owners"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
check_tree "$root/usr" "$root/usr/lib/lv2" "$root/usr/lib/vst3"
desktop-file-validate "$root/usr/share/applications/tellane.desktop" || fail "the desktop entry does not validate"
grep -q "^Exec=tellane$" "$root/usr/share/applications/tellane.desktop" || fail "the desktop entry does not start tellane"
check_manual_page "$root/usr/share/man/man1/tellane-render.1.gz" tellane-render
check_manual_page "$root/usr/share/man/man1/tellane.1.gz" tellane
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/tellane-render.1.gz" 2> /dev/null | col -b \
    | grep "EXIT STATUS" > /dev/null || fail "tellane-render's manual page has no exit statuses"

# What the package holds runs: the stripped renderer answers, an LV2 host finds the bundle.
"$root/usr/bin/tellane-render" --version | grep -x "tellane-render $version" > /dev/null || fail "the packaged tellane-render does not run"
LV2_PATH="$root/usr/lib/lv2" lv2ls | grep -x "$uri" > /dev/null || fail "lv2ls does not find the packaged bundle"
if file -L "$root/usr/bin/tellane-render" "$root/usr/lib/lv2/Tellane.lv2/libTellane.so" \
    "$root/usr/lib/vst3/Tellane.vst3/Contents/x86_64-linux/Tellane.so" | grep "not stripped" > /dev/null; then
    fail "the package holds unstripped binaries"
fi

# Every finding lintian can make, informational, pedantic and experimental ones included, must be
# one of these known ones, each as lintian prints it, with why it stays:
#  - "AfE" is three bytes of machine code that happen to spell a misspelt word; no text says it.
known_findings=(
    "I: tellane: spelling-error-in-binary AfE Safe [usr/bin/tellane-render]"
    "I: tellane: spelling-error-in-binary AfE Safe [usr/bin/tellane]"
    "I: tellane: spelling-error-in-binary AfE Safe [usr/lib/lv2/Tellane.lv2/libTellane.so]"
    "I: tellane: spelling-error-in-binary AfE Safe [usr/lib/vst3/Tellane.vst3/Contents/x86_64-linux/Tellane.so]"
)
# Lintian warns that it runs as root on stderr; its findings come on stdout, its failures as a status.
lintian --tag-display-limit 0 --display-info --pedantic --display-experimental --fail-on none "$deb" \
    > "$scratch/lintian.txt" 2> "$scratch/lintian-errors.txt" \
    || { cat "$scratch/lintian-errors.txt"; fail "lintian did not run"; }
findings=$(grep -v '^N: ' "$scratch/lintian.txt" | sed '/^$/d' || true)
unexpected=$(grep -vxF -f <(printf '%s\n' "${known_findings[@]}") <<< "$findings" || true)
if [[ -n $unexpected ]]; then
    echo "lintian reports:"
    echo "$unexpected"
    fail "lintian finds more than the known findings"
fi
echo "package: $(basename "$deb") holds what it should; lintian finds only the ${#known_findings[@]} known finding(s)"

echo "== A user's own install"
home=$scratch/home
mkdir -p "$home"
HOME=$home cmake --install "$build" --prefix "$home/.local" > "$scratch/install.log" \
    || { cat "$scratch/install.log"; fail "the user install failed"; }
check_tree "$home/.local" "$home/.lv2" "$home/.vst3"
[[ ! -e $home/.local/lib/lv2 && ! -e $home/.local/lib/vst3 ]] || fail "bundles went below ~/.local, where hosts do not look"

# Found where they are looked for, with no setting: LV2 hosts read ~/.lv2, man reads the
# manual pages beside each folder of PATH, the desktop reads ~/.local/share.
HOME=$home lv2ls | grep -x "$uri" > /dev/null || fail "lv2ls does not find the bundle in ~/.lv2"
page=$(env -u MANPATH HOME="$home" PATH="$home/.local/bin:$PATH" man -w tellane-render)
[[ $page == "$home/.local/share/man/man1/tellane-render.1.gz" ]] || fail "man finds $page"
"$home/.local/bin/tellane-render" --version | grep -x "tellane-render $version" > /dev/null || fail "the installed tellane-render does not run"
echo "user install: programs, bundles in ~/.lv2 and ~/.vst3, menu entry, icons and manual pages in place"

# Ardour finds both bundles where it looks by default. Its window runs its VST3 scanner on every
# bundle in its VST3 path and reads LV2 bundles through lilv; headless, the scanner is run here the
# same way, then Ardour lists what it knows.
ardour_vst3_path=("$home/.vst3" /usr/local/lib/vst3 /usr/lib/vst3)
for folder in "${ardour_vst3_path[@]}"; do
    for bundle in "$folder"/*.vst3; do
        [[ -e $bundle ]] || continue
        HOME=$home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner "$bundle" \
            > /dev/null 2>&1 || true
    done
done
cat > "$scratch/list.lua" <<'LUA'
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
assert(AudioEngine:start(false) == 0)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.name == "Tellane" then print("Ardour finds", p.type == ARDOUR.PluginType.LV2 and "LV2" or p.type == ARDOUR.PluginType.VST3 and "VST3" or "other", p.path) end
end
LUA
found=$(cd "$scratch" && HOME=$home timeout 300 ardour7-lua "$scratch/list.lua" 2>&1 | grep "^Ardour finds" || true)
echo "$found"
grep "^Ardour finds.LV2" <<< "$found" > /dev/null || fail "Ardour does not find the LV2 bundle in ~/.lv2"
grep "^Ardour finds.VST3.$home/.vst3/Tellane.vst3" <<< "$found" > /dev/null || fail "Ardour does not find the VST3 bundle in ~/.vst3"
