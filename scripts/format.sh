#!/usr/bin/env bash
# Formats C++ sources with the tree's .clang-format: the files given, or every
# tracked source. With --check nothing is changed: the files that differ from
# the format are listed and the script fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
clang_format=${CLANG_FORMAT:-clang-format}

check=false
if [[ ${1:-} == --check ]]; then
  check=true
  shift
fi

if (($#)); then
  files=("$@")
else
  # The layering check's fixture holds deliberately wrong includes, not sources.
  mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:tests/layering/fixture/*')
fi

if ! $check; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

offenders=()
for file in "${files[@]}"; do
  "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || offenders+=("$file")
done
if ((${#offenders[@]})); then
  printf '%s\n' "${offenders[@]}"
  echo "format: ${#offenders[@]} of ${#files[@]} files differ from .clang-format (scripts/format.sh formats them)" >&2
  exit 1
fi
