#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every warning an error) over the
# program's own sources, with the compile commands of a configured build.
# Tests, benchmarks and fuzzers are left out: the checks are for the program.
# Usage: tidy.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
build=${1:?usage: tidy.sh BUILD_DIR}
tidy=$CLANG_TIDY
runner=$RUN_CLANG_TIDY
for tool in "$tidy" "$runner"; do
    command -v "$tool" >/dev/null \
        || { echo "$tool is missing (Debian package $tidy)" >&2; exit 1; }
done
[ -f "$build/compile_commands.json" ] \
    || { echo "$build/compile_commands.json is missing: configure the build first" >&2; exit 1; }

files=()
while IFS= read -r -d '' file; do
    files+=("$PWD/${file#./}")
done < <(find ./glyph ./resultlist ./mfUnit -path '*/tests' -prune -o -name '*.cpp' -type f \
              -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no sources found" >&2; exit 1; }

# run-clang-tidy takes regular expressions; each file is named exactly.
patterns=()
for file in "${files[@]}"; do
    patterns+=("^$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$file")\$")
done
"$runner" -clang-tidy-binary "$(command -v "$tidy")" -p "$build" -j "$(nproc)" -quiet \
    "${patterns[@]}"
version=$("$tidy" --version | grep -Eo 'version [0-9]+' | head -n1)
echo "${#files[@]} files pass clang-tidy ($tidy, $version)"
