#!/usr/bin/env bash
# The lint stage, first and quick: the C++ code of src, tests, tools, bench
# and fuzz against the repository's .clang-format, and every shell script
# (scripts/, bench/, cmake/*.sh, tests/packaging/*.sh, packaging/*.sh and the
# bash completions) through shellcheck. It changes no file: a file
# clang-format would change, or anything shellcheck finds, fails it. An exception to shellcheck that is meant is annotated where it
# stands ("# shellcheck disable=SCnnnn # why"). The last line of output is the
# summary.
#
# clang-format is called as clang-format-19: other versions format some
# constructs differently, and 19 (19.1.7) is the one that Debian 11, 12 and 13
# all offer, so the verdict is the same whichever release runs it. To fix a
# file: clang-format-19 -i FILE.
#
# Usage: scripts/stages/lint.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
source scripts/lib/packages.sh
source scripts/lib/stage.sh

started=$SECONDS
jobs=$(nproc)
ensure_packages "${LINT_PACKAGES[@]}" || abort "missing packages"

# --- formatting ------------------------------------------------------------------------
mapfile -d '' sources < <(find src tests tools bench fuzz cmake -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
if ! formatting=$(printf '%s\0' "${sources[@]}" |
  xargs -0 -n 32 -P "$jobs" clang-format-19 --dry-run -Werror 2>&1) || [ -n "$formatting" ]; then
  # Each place it would change comes with the line and a caret; the first
  # few show what is meant, the list of files the rest.
  head -n 30 <<<"$formatting"
  misformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$formatting" | sort -u)
  # shellcheck disable=SC2001 # every line indented, which no expansion does
  sed 's/^/  not formatted: /' <<<"$misformatted"
  fail "clang-format" "$(grep -c . <<<"$misformatted") of ${#sources[@]} files not formatted"
fi
clang_format=$(clang-format-19 --version | sed -n 's/.*version \([0-9.]*\).*/\1/p')

# --- shell scripts -------------------------------------------------------------------------
# Under scripts/ and bench/, what is named *.sh or starts with a shell's #!
# line: the libraries, the stages, the guest's init and the commands without
# extension.
scripts=()
while IFS= read -r -d '' file; do
  if [[ "$file" == *.sh ]] || head -n 1 "$file" | grep -Eq '^#!.*[/ ](ba|da)?sh( |$)'; then
    scripts+=("$file")
  fi
done < <(find scripts bench -type f -print0 | sort -z)
scripts+=(cmake/*.sh tests/packaging/*.sh packaging/*.sh packaging/completion/*)
# -x follows what the scripts source; they source it relative to the
# repository's top, where this runs.
if ! findings=$(printf '%s\0' "${scripts[@]}" | xargs -0 -n 4 -P "$jobs" shellcheck -x -f gcc 2>&1) ||
  [ -n "$findings" ]; then
  echo "$findings"
  count=$(grep -c ': \(error\|warning\|note\|style\): ' <<<"$findings")
  fail "shellcheck" "$count finding$([ "$count" -eq 1 ] || echo s)"
fi
shellcheck_version=$(shellcheck --version | sed -n 's/^version: //p')

finish "clang-format $clang_format on ${#sources[@]} C++ files, shellcheck $shellcheck_version" \
  "on ${#scripts[@]} shell scripts; $((SECONDS - started)) s"
