#!/usr/bin/env bash
# Parses every .cpp file of the given folders with the Windows compiler and the flags in FLAGS_FILE
# (one argument a line), as many at a time as there are cores; fails when any file does not parse.
#   windowssyntax.sh COMPILER FLAGS_FILE FOLDER...
set -euo pipefail
compiler=$1
flags_file=$2
shift 2

mapfile -t flags <"$flags_file"
sources=()
for folder in "$@"; do
    sources+=("$folder"/*.cpp)
done

printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" "$compiler" "${flags[@]}"
echo "${#sources[@]} sources parse for Windows"
