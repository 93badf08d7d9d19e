#!/usr/bin/env bash
# The run folder script/run makes, checked on a copy of the build's layout in
# a folder of the test's own (programs may be running from the build itself,
# so nothing is written there).
#   RunFolderTest.sh names <top folder> <build folder>
#     The run folder names only what the build made: the configuration and
#     device folders exist, the viewer it names is the built viewer, and the
#     emulator lies beside the control program.
#   RunFolderTest.sh running <top folder> <build folder> <library holder>
#     A program that has the emulator beside it loaded survives a second
#     set-up that brings a new emulator, and keeps running the code it
#     loaded; a set-up with nothing new changes no file.
#   RunFolderTest.sh keeps <top folder> <build folder>
#     A second set-up from another build folder keeps what the program and
#     the administrator changed in the machine-wide file (a new service
#     password, a line of their own, the emulator switched off, the file
#     closed to one group) and changes only the program paths.
set -euo pipefail
case=$1
top=$2
build=$3
. "$top/script/lib/run-folder.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-run-folder.XXXXXX")
holder_pid=
cleanup() {
  if [ -n "$holder_pid" ]; then
    kill "$holder_pid" 2>/dev/null || true
    wait "$holder_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A folder with the build's layout: its programs linked, its emulator copied
# (the copy is what a newer build replaces below).
stage_build() {
  local folder=$1 program
  for program in "$(qm_control_program "$build")" "$(qm_viewer_program "$build")"; do
    mkdir -p "$(dirname "$folder/${program#"$build"/}")"
    ln -s "$program" "$folder/${program#"$build"/}"
  done
  mkdir -p "$(dirname "$(qm_emulator_library "$folder")")"
  cp "$(qm_emulator_library "$build")" "$(qm_emulator_library "$folder")"
}

stage="$work/build"
run="$work/run"
stage_build "$stage"
qm_make_run_folder "$top" "$stage" "$run"
beside="$(dirname "$(qm_control_program "$stage")")/libKORALSIM.so"
failed=0

names() {
  conf="$run/system/Orvane Ltd/Quellmark.conf"
  value() { sed -n "s/^$1=//p" "$conf"; }
  for key in ConfigDir DevicesDir; do
    if [ ! -d "$(value "$key")" ]; then
      echo "$key names no folder: '$(value "$key")'"
      failed=1
    fi
  done
  viewer=$(value QelDataApp)
  if [ ! -x "$viewer" ] || [ "$viewer" != "$(qm_viewer_program "$stage")" ]; then
    echo "QelDataApp names no built viewer: '$viewer'"
    failed=1
  fi
  # The viewer finds the control program that vouches for its user here.
  if [ "$(value QuellmarkApp)" != "$(qm_control_program "$stage")" ]; then
    echo "QuellmarkApp names no built control program: '$(value QuellmarkApp)'"
    failed=1
  fi
  for key in Password Code; do
    if [ -z "$(value "$key")" ]; then
      echo "no service $key hash"
      failed=1
    fi
  done
  if [ ! -x "$(qm_control_program "$stage")" ] || ! cmp -s "$beside" "$(qm_emulator_library "$build")"; then
    echo "no control program, or not the built emulator beside it"
    failed=1
  fi
  # The emulator is the installation's choice; the user's preferences stay
  # in the user's own folder.
  if [ "$(value StartInEmulator)" != 1 ]; then
    echo "the machine-wide settings do not start the emulator"
    failed=1
  fi
  if [ -e "$run/user" ]; then
    echo "the run folder holds user preferences: $run/user"
    failed=1
  fi
}

keeps() {
  conf="$run/system/Orvane Ltd/Quellmark.conf"
  value() { sed -n "s/^$1=//p" "$conf"; }
  local changed='$6$0123456789abcdef$passwordchangedinthedevicewindow'
  local code
  code=$(value Code)
  # As the program writes it back (the whole file, [General] first), from a
  # run folder made before the emulator was a machine-wide value.
  cat > "$conf" <<CONF
[General]
ConfigDir=$(value ConfigDir)
DevicesDir=$(value DevicesDir)
LiveDataPort=50999
QelDataApp=$(value QelDataApp)

[Service]
Code=$code
Password=$changed
CONF
  # The administrator closes the file to one group (another than the
  # user's own where the test may give it one).
  chmod 0640 "$conf"
  chgrp 65534 "$conf" 2>/dev/null || true
  local rights
  rights=$(stat -c '%a %u %g' "$conf")

  # Another build folder with the same layout.
  local other="$work/other-build"
  stage_build "$other"
  qm_make_run_folder "$top" "$other" "$run"

  if [ "$(stat -c '%a %u %g' "$conf")" != "$rights" ]; then
    echo "the machine-wide file's rights were not kept: $(stat -c '%a %u %g' "$conf"), was $rights"
    failed=1
  fi

  if [ "$(value Password)" != "$changed" ] || [ "$(value Code)" != "$code" ]; then
    echo "the service password set in the program was not kept: '$(value Password)'"
    failed=1
  fi
  if [ "$(value LiveDataPort)" != 50999 ]; then
    echo "the administrator's LiveDataPort was not kept"
    failed=1
  fi
  if [ "$(value QelDataApp)" != "$(qm_viewer_program "$other")" ]; then
    echo "QelDataApp does not name the new build's viewer: '$(value QelDataApp)'"
    failed=1
  fi
  if [ "$(value QuellmarkApp)" != "$(qm_control_program "$other")" ]; then
    echo "QuellmarkApp does not name the new build's control program: '$(value QuellmarkApp)'"
    failed=1
  fi
  if [ "$(value StartInEmulator)" != 1 ]; then
    echo "the emulator was not added to a run folder that had no such value"
    failed=1
  fi
  local key
  for key in ConfigDir DevicesDir QelDataApp QuellmarkApp StartInEmulator LiveDataPort Password Code; do
    if [ "$(grep -c "^$key=" "$conf")" != 1 ]; then
      echo "$key is not in the file once:"
      cat "$conf"
      failed=1
    fi
  done

  # The administrator switches the emulator off: a set-up keeps that, and
  # with nothing new writes no file.
  sed -i 's/^StartInEmulator=.*/StartInEmulator=0/' "$conf"
  local before
  before=$(stat -c %i "$conf")
  qm_make_run_folder "$top" "$other" "$run"
  if [ "$(value StartInEmulator)" != 0 ]; then
    echo "the administrator's StartInEmulator=0 was not kept"
    failed=1
  fi
  if [ "$(stat -c %i "$conf")" != "$before" ]; then
    echo "a set-up with nothing new wrote the machine-wide file again"
    failed=1
  fi
  if [ -n "$(find "$run" -name '.*' -type f)" ]; then
    echo "temporary files were left"
    failed=1
  fi
}

# Every file of the run folder and beside the program, with its inode.
inodes() {
  find "$run" "$(dirname "$beside")" -type f -printf '%i %p\n' | sort
}

running() {
  local holder=$1
  "$holder" "$beside" "$work/ready" "$work/go" &
  holder_pid=$!
  local waited=0
  while [ ! -e "$work/ready" ]; do
    if ! kill -0 "$holder_pid" 2>/dev/null || [ $waited -ge 1200 ]; then
      echo "the program holding the emulator did not start"
      failed=1
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done

  # Nothing new: no file is written again.
  local before
  before=$(inodes)
  qm_make_run_folder "$top" "$stage" "$run"
  if [ "$(inodes)" != "$before" ]; then
    echo "a set-up with nothing new rewrote files:"
    diff <(echo "$before") <(inodes) || true
    failed=1
  fi

  # A newer emulator: the same size, every byte different.
  local size
  size=$(stat -c %s "$(qm_emulator_library "$stage")")
  head -c "$size" /dev/zero | tr '\0' '\314' > "$work/newer.so"
  cp "$work/newer.so" "$(qm_emulator_library "$stage")"
  qm_make_run_folder "$top" "$stage" "$run"
  if ! cmp -s "$beside" "$work/newer.so"; then
    echo "the newer emulator was not put beside the program"
    failed=1
  fi
  local left
  left=$(find "$run" "$(dirname "$beside")" -name '.*' -type f)
  if [ -n "$left" ]; then
    echo "temporary files were left: $left"
    failed=1
  fi

  touch "$work/go"
  local status=0
  wait "$holder_pid" || status=$?
  holder_pid=
  if [ $status -ne 0 ]; then
    echo "the program holding the emulator did not survive the set-up (status $status)"
    failed=1
  fi
}

case $case in
  names) names ;;
  running) running "$4" ;;
  keeps) keeps ;;
  *) echo "unknown case $case"; exit 2 ;;
esac
exit $failed
