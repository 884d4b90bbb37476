#!/usr/bin/env bash
# Checks every C++ source against .clang-format with the clang-format version
# the style is kept with (CLANG_FORMAT in scripts/packages.sh; Debian 12 and
# 13 ship it). Other versions may break some lines differently; a release
# without it checks with its own and says so in the last line.
# Names each file that differs and the command that formats it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
formatter=$CLANG_FORMAT
command -v "$formatter" >/dev/null \
    || { echo "$formatter is missing (Debian package $formatter)" >&2; exit 1; }
version=$("$formatter" --version | grep -Eo 'version [0-9]+' | head -n1)
$CLANG_REFERENCE || version="$version, this release's own: the style is kept with 19"

files=()
while IFS= read -r -d '' file; do
    files+=("${file#./}")
done < <(find . \( -path './build*' -o -path ./.git \) -prune -o \
              \( -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no C++ sources found" >&2; exit 1; }

# A file that differs is named by clang-format's own violation warnings; any
# other failure (a file it cannot read, a crash) is its own error, shown as is.
drifting=()
failed=0
for file in "${files[@]}"; do
    if ! report=$("$formatter" --dry-run --Werror "$file" 2>&1); then
        if grep -q -- '-Wclang-format-violations' <<<"$report"; then
            drifting+=("$file")
        else
            echo "$formatter failed on $file:" >&2
            printf '%s\n' "$report" >&2
            failed=1
        fi
    fi
done
[ "$failed" -eq 0 ] || exit 1
if [ ${#drifting[@]} -ne 0 ]; then
    echo "${#drifting[@]} of ${#files[@]} files differ from .clang-format; format them with:"
    printf '    %s -i %s\n' "$formatter" "${drifting[@]}"
    exit 1
fi
echo "${#files[@]} files match .clang-format ($formatter, $version)"
