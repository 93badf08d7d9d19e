# Sourced by script/run (and by its test). The run folder stands in for an
# installation of the programs built in a build folder:
#   quelldir/Config       a copy of config/emulated/Config, made once; the
#                         program writes its calibrations there
#   system/Orvane Ltd/Quellmark.conf
#                         the machine-wide values: ConfigDir, DevicesDir and
#                         QelDataApp (the built viewer), and in the group
#                         Service the hashes of a development service
#                         password "devpass" and service code "1234"
#                         (made once with openssl; change them on an
#                         instrument)
#   user/Orvane Ltd/Quellmark.conf
#                         the user's preferences, made once with
#                         StartInEmulator=1
# and libKORALSIM.so is placed beside the control program, where it is
# looked for.
#
# A program may be running from the build and the run folder while they are
# set up again (a second script/run). A file that is already in place is
# therefore never rewritten: the new content goes to a new file in the same
# folder, which is renamed over the old name, and a file whose content is
# already right is left alone. A running program keeps the file it opened.

# Where the build folder puts the programs and the emulator.
qm_control_program() { echo "$1/control/shell/Quellmark"; }
qm_viewer_program() { echo "$1/viewer/app/Qel-Data"; }
qm_emulator_library() { echo "$1/emulator/libKORALSIM.so"; }

# qm_put_file <source> <destination>: puts a copy of source at destination.
qm_put_file() {
  local source=$1 destination=$2
  if [ -f "$destination" ] && cmp -s "$source" "$destination"; then
    return 0
  fi
  local temporary
  temporary=$(mktemp "$(dirname "$destination")/.$(basename "$destination").XXXXXX") || return 1
  if ! cp "$source" "$temporary" || ! chmod --reference="$source" "$temporary" ||
    ! mv -fT "$temporary" "$destination"; then
    rm -f "$temporary"
    return 1
  fi
}

# qm_put_text <destination>: puts what standard input holds at destination,
# a new file getting the usual mode (0666 less the umask).
qm_put_text() {
  local destination=$1 temporary
  temporary=$(mktemp "$(dirname "$destination")/.$(basename "$destination").XXXXXX") || return 1
  if ! cat > "$temporary" || ! chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$temporary" ||
    ! qm_put_file "$temporary" "$destination"; then
    rm -f "$temporary"
    return 1
  fi
  rm -f "$temporary"
}

# qm_make_run_folder <top folder> <build folder> <run folder>
qm_make_run_folder() {
  local top=$1 build=$2 run=$3
  mkdir -p "$run/system/Orvane Ltd" "$run/user/Orvane Ltd"
  if [ ! -d "$run/quelldir/Config" ]; then
    mkdir -p "$run/quelldir"
    cp -R "$top/config/emulated/Config" "$run/quelldir/Config"
  fi
  local service="$run/service-hashes"
  if [ ! -f "$service" ]; then
    printf 'Password=%s\nCode=%s\n' "$(openssl passwd -6 devpass)" "$(openssl passwd -6 1234)" |
      qm_put_text "$service"
  fi
  qm_put_text "$run/system/Orvane Ltd/Quellmark.conf" <<CONF
[General]
ConfigDir=$run/quelldir/Config
DevicesDir=$run/quelldir/Config/Devices
QelDataApp=$(qm_viewer_program "$build")

[Service]
$(cat "$service")
CONF
  if [ ! -f "$run/user/Orvane Ltd/Quellmark.conf" ]; then
    printf '[Preferences]\nStartInEmulator=1\n' | qm_put_text "$run/user/Orvane Ltd/Quellmark.conf"
  fi
  local program
  program=$(qm_control_program "$build")
  qm_put_file "$(qm_emulator_library "$build")" "$(dirname "$program")/libKORALSIM.so"
}
