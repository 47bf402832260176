#!/usr/bin/env bash
# The folder-order check on a small tree of its own: downward includes pass;
# each planted upward include, and one between two programs of the top floor,
# fails, named by file and line, and so does a folder of sources that has no
# layer.
set -euo pipefail
check=$1/scripts/check-folder-order
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

put() { mkdir -p "$tmp/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$tmp/$1"; }
put platform/clock.h '#pragma once' '#include <string>' '#include "platform/gpib.h"'
put sim/bench.h '#include "platform/clock.h"'
put gpiblib/texts.cpp '#include "console/sounds.h"' '#include "sim/bench.h"'
put console/help.cpp '#include "platform/clock.h"'
put results/record.h '#include "platform/clock.h"'
put checkout/dialogue.h '#include "results/record.h"' '#include "gpiblib/texts.h"'
put procedures/timing_check.cpp '#include "checkout/dialogue.h"'
put app/checkout.cpp '#include "procedures/procedures.h"'
put tools/commands.cpp '#include "app/run.h"'
put simserver/main.cpp '#include "sim/bench.h"'
put tests/any_test.cpp '#include "app/run.h"'
"$check" "$tmp" >"$tmp/out" 2>&1 || fail "a tree in order is refused: $(cat "$tmp/out")"

planted=(
  "platform/clock.h|sim/bench.h|platform/clock.h:4: includes sim/bench.h"
  "sim/bench.h|gpiblib/texts.h|sim/bench.h:2: includes gpiblib/texts.h"
  "console/help.cpp|gpiblib/texts.h|console/help.cpp:2: includes gpiblib/texts.h"
  "checkout/dialogue.h|procedures/procedures.h|checkout/dialogue.h:3: includes procedures/procedures.h"
  "procedures/timing_check.cpp|app/run.h|procedures/timing_check.cpp:2: includes app/run.h"
  "simserver/main.cpp|tools/commands.h|simserver/main.cpp:2: includes tools/commands.h"
)
for p in "${planted[@]}"; do
  IFS='|' read -r file header message <<<"$p"
  cp "$tmp/$file" "$tmp/$file.orig"
  echo "#include \"$header\"" >>"$tmp/$file"
  if "$check" "$tmp" >"$tmp/out" 2>&1; then fail "$file including $header passes"; fi
  grep -qF "$message" "$tmp/out" || fail "$file including $header: not named: $(cat "$tmp/out")"
  mv "$tmp/$file.orig" "$tmp/$file"
done
# A folder of sources that the table does not know is refused too.
put newlayer/thing.cpp '#include "platform/clock.h"'
if "$check" "$tmp" >"$tmp/out" 2>&1; then fail "an unknown folder of sources passes"; fi
grep -qF "newlayer/ has sources but no layer" "$tmp/out" || fail "the unknown folder is not named: $(cat "$tmp/out")"
echo "folder order: fine, and each planted upward include found"
