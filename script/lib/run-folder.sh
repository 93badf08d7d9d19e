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

# Where the build folder puts the programs and the emulator.
qm_control_program() { echo "$1/control/shell/Quellmark"; }
qm_viewer_program() { echo "$1/viewer/app/Qel-Data"; }
qm_emulator_library() { echo "$1/emulator/libKORALSIM.so"; }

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
    printf 'Password=%s\nCode=%s\n' "$(openssl passwd -6 devpass)" "$(openssl passwd -6 1234)" > "$service"
  fi
  cat > "$run/system/Orvane Ltd/Quellmark.conf" <<CONF
[General]
ConfigDir=$run/quelldir/Config
DevicesDir=$run/quelldir/Config/Devices
QelDataApp=$(qm_viewer_program "$build")

[Service]
$(cat "$service")
CONF
  if [ ! -f "$run/user/Orvane Ltd/Quellmark.conf" ]; then
    printf '[Preferences]\nStartInEmulator=1\n' > "$run/user/Orvane Ltd/Quellmark.conf"
  fi
  local program
  program=$(qm_control_program "$build")
  cp -f "$(qm_emulator_library "$build")" "$(dirname "$program")/libKORALSIM.so"
}
