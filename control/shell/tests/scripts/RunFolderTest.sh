#!/usr/bin/env bash
# The run folder script/run makes names only what the build made: the
# configuration and device folders exist, the viewer it names is the built
# viewer, and the emulator lies beside the control program.
#   RunFolderTest.sh <top folder> <build folder>
set -euo pipefail
top=$1
build=$2
. "$top/script/lib/run-folder.sh"
run=$(mktemp -d "${TMPDIR:-/tmp}/qm-run-folder.XXXXXX")
trap 'rm -rf "$run"' EXIT
qm_make_run_folder "$top" "$build" "$run"

conf="$run/system/Orvane Ltd/Quellmark.conf"
value() { sed -n "s/^$1=//p" "$conf"; }
failed=0
for key in ConfigDir DevicesDir; do
  if [ ! -d "$(value "$key")" ]; then
    echo "$key names no folder: '$(value "$key")'"
    failed=1
  fi
done
viewer=$(value QelDataApp)
if [ ! -x "$viewer" ] || [ "$viewer" != "$(qm_viewer_program "$build")" ]; then
  echo "QelDataApp names no built viewer: '$viewer'"
  failed=1
fi
for key in Password Code; do
  if [ -z "$(value "$key")" ]; then
    echo "no service $key hash"
    failed=1
  fi
done
program=$(qm_control_program "$build")
if [ ! -x "$program" ] || [ ! -f "$(dirname "$program")/libKORALSIM.so" ]; then
  echo "no control program, or no emulator beside it, in $build"
  failed=1
fi
if ! grep -q '^StartInEmulator=1' "$run/user/Orvane Ltd/Quellmark.conf"; then
  echo "the user's preferences do not start the emulator"
  failed=1
fi
exit $failed
