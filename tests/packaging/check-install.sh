#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree elsewhere, then builds and
# runs the README's application exactly as the README shows it: through find_package and through
# pkg-config, with $HOME standing for the temporary folder. No LD_LIBRARY_PATH and no -std flag:
# the programs must find the libraries by their run paths and the package must carry C++20.
# The installed orlex-grab runs from both places.
#   check-install.sh BUILD_DIR README
set -euo pipefail
build=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# The libraries a program loads must come from `prefix`, not from the build tree.
loads_from() {  # loads_from PROGRAM PREFIX
    local libs
    libs=$(ldd "$1" | grep -E 'libOrlex(Managed)?\.so') || fail "$1 links no Orlex library"
    [[ $(grep -c . <<<"$libs") == 2 ]] || fail "$1 does not load both libraries:"$'\n'"$libs"
    if grep -v -F "=> $2/" <<<"$libs"; then
        fail "$1 loads the libraries above from outside $2"
    fi
}

grab_runs() {  # grab_runs PREFIX
    local out
    out=$("$1/bin/orlex-grab" --frames 3 2>&1) || fail "installed orlex-grab failed: $out"
    grep -q "frames:          3" <<<"$out" || fail "installed orlex-grab: $out"
    loads_from "$1/bin/orlex-grab" "$1"
}

cmake --install "$build" --prefix "$work/first" >/dev/null
grab_runs "$work/first"

# The installed tree works from wherever it is moved to.
export HOME=$work/home
mkdir -p "$HOME"
mv "$work/first" "$HOME/orlex"
grab_runs "$HOME/orlex"

# The README's blocks between its two markers: app.cpp, CMakeLists.txt and the two sh blocks.
blocks=$work/blocks
mkdir -p "$blocks"
awk -v dir="$blocks" '
    /<!-- begin: checked by tests\/packaging\/check-install.sh -->/ { on = 1; next }
    /<!-- end: checked by tests\/packaging\/check-install.sh -->/ { on = 0 }
    on && /^```[a-z]+$/ { lang = substr($0, 4); n[lang]++; file = dir "/" lang n[lang]; next }
    on && /^```$/ { file = ""; next }
    on && file != "" { print > file }
' "$readme"
for b in cpp1 cmake1 sh1 sh2; do
    [[ -s $blocks/$b ]] || fail "the README has no block $b between the markers"
done

# Sanitizer builds need the same runtime in the application: CMake takes it from CXXFLAGS and
# LDFLAGS, the compiler command from a wrapper in front of c++.
san=$(sed -n 's/^ORLEX_SANITIZE:STRING=//p' "$build/CMakeCache.txt" | tr ';' ',')
extra=${san:+-fsanitize=$san}
export CXXFLAGS=$extra LDFLAGS=$extra CMAKE_GENERATOR=Ninja
mkdir -p "$work/wrap"
printf '#!/bin/sh\nexec /usr/bin/c++ %s "$@"\n' "$extra" >"$work/wrap/c++"
chmod +x "$work/wrap/c++"

run_readme() {  # run_readme NAME SH_BLOCK: in a fresh project folder, prints the output
    local dir=$work/$1
    mkdir -p "$dir"
    cp "$blocks/cpp1" "$dir/app.cpp"
    cp "$blocks/cmake1" "$dir/CMakeLists.txt"
    (cd "$dir" && PATH=$work/wrap:$PATH bash -euo pipefail "$blocks/$2") >"$dir/out.txt" 2>&1 ||
        fail "the README's $1 build or run failed:"$'\n'"$(cat "$dir/out.txt")"
    grep -qE '^one frame of [0-9]+ x [0-9]+$' "$dir/out.txt" ||
        fail "the README's $1 program printed:"$'\n'"$(cat "$dir/out.txt")"
}

run_readme find_package sh1
loads_from "$work/find_package/build/app" "$HOME/orlex"
run_readme pkg-config sh2
loads_from "$work/pkg-config/app" "$HOME/orlex"
grep -q -- '-std=c++20' <<<"$(PKG_CONFIG_PATH=$HOME/orlex/lib/pkgconfig pkg-config --cflags orlex-managed)" ||
    fail "pkg-config --cflags orlex-managed lacks -std=c++20"

# One version everywhere: pkg-config, find_package and orlex-grab --version.
pc_version=$(PKG_CONFIG_PATH=$HOME/orlex/lib/pkgconfig pkg-config --modversion orlex-managed)
grab_version=$("$HOME/orlex/bin/orlex-grab" --version)
[[ $grab_version == "orlex-grab $pc_version (build "*")" ]] ||
    fail "orlex-grab --version says '$grab_version', pkg-config '$pc_version'"
config_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
    "$HOME/orlex/lib/cmake/OrlexManaged/OrlexManagedConfigVersion.cmake")
[[ $config_version == "$pc_version" ]] ||
    fail "find_package's version '$config_version' is not pkg-config's '$pc_version'"
"$HOME/orlex/bin/orlex-grab" --system | grep -q '^usable cores: *[0-9]' ||
    fail "orlex-grab --system prints no core count"
echo "installed package works through find_package and pkg-config, and installed orlex-grab runs"
