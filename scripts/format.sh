#!/usr/bin/env bash
# Formats the C++ sources with the tree's .clang-format (clang-format from Debian's
# clang-format package).
#
#   scripts/format.sh           rewrites every .h and .cpp of src/ tests/ tools/ benchmarks/
#   scripts/format.sh --check   changes nothing; lists the files that would change and
#                               exits 1 when there is any
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mode=apply
case "${1:-}" in
    "") ;;
    --check) mode=check ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null || { echo "clang-format is missing (apt-get install clang-format)" >&2; exit 2; }

mapfile -d '' files < <(find src tests tools benchmarks -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$mode" = apply ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 clang-format -i --style=file
    exit 0
fi

changed=0
for file in "${files[@]}"; do
    if ! clang-format --style=file "$file" | cmp -s - "$file"; then
        echo "$file"
        changed=1
    fi
done
exit "$changed"
