#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a program against it twice:
# through find_package(OrlexManaged) and through pkg-config orlex-managed.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# Sanitizer builds need the same runtime in the consumer.
san=$(sed -n 's/^ORLEX_SANITIZE:STRING=//p' "$build/CMakeCache.txt" | tr ';' ',')
extra=${san:+-fsanitize=$san}

cmake -S "$source/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

pcdir=$(dirname "$(find "$work/prefix" -name orlex-managed.pc | head -1)")
PKG_CONFIG_PATH=$pcdir c++ -std=c++20 $extra "$source/consumer/main.cpp" -o "$work/pc-consumer" \
    $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs orlex-managed)
"$work/pc-consumer"
echo "installed package works through find_package and pkg-config"
