# Sourced by script/run (and by its test). The run folder stands in for an
# installation of the programs built in a build folder:
#   quelldir/Config       a copy of config/emulated/Config, made once; the
#                         program writes its calibrations there
#   system/Orvane Ltd/Quellmark.conf
#                         the machine-wide values, made once: ConfigDir,
#                         DevicesDir, QelDataApp (the built viewer) and
#                         QuellmarkApp (the built control program, where
#                         the viewer finds the program that vouches for
#                         its user in the regulated mode),
#                         StartInEmulator=1 (the installation has the
#                         emulated instrument), and in the group Service the
#                         hashes of a development service password "devpass"
#                         and service code "1234" (made once with openssl;
#                         change them on an instrument)
# and libKORALSIM.so is placed beside the control program, where it is
# looked for. The users' own preferences stay in each user's configuration
# folder.
#
# The machine-wide file belongs to the installation once it is made: the
# program stores a new service password there, an administrator adds lines
# of their own. A later set-up changes only the program paths (ConfigDir,
# DevicesDir, QelDataApp, QuellmarkApp), adds StartInEmulator when it is missing, and
# keeps every other line as it is.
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

# qm_put_file <source> <destination> [<rights>]: puts a copy of source at
# destination with the mode of source; with a rights file, with the mode,
# owner and group of that file instead (or not at all when they cannot be
# given).
qm_put_file() {
  local source=$1 destination=$2 rights=${3:-}
  if [ -f "$destination" ] && cmp -s "$source" "$destination"; then
    return 0
  fi
  local temporary
  temporary=$(mktemp "$(dirname "$destination")/.$(basename "$destination").XXXXXX") || return 1
  if ! cp "$source" "$temporary" ||
    { [ -n "$rights" ] && ! chown --reference="$rights" "$temporary"; } ||
    ! chmod --reference="${rights:-$source}" "$temporary" ||
    ! mv -fT "$temporary" "$destination"; then
    rm -f "$temporary"
    return 1
  fi
}

# qm_put_text <destination>: puts what standard input holds at destination.
# A file in place keeps its mode, owner and group (the machine-wide file
# holds the service password's hash: an administrator may have closed it to
# one group); a new file gets the usual mode (0666 less the umask).
qm_put_text() {
  local destination=$1 temporary rights=
  temporary=$(mktemp "$(dirname "$destination")/.$(basename "$destination").XXXXXX") || return 1
  if [ -f "$destination" ]; then
    rights=$destination
  fi
  if ! cat > "$temporary" || ! chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$temporary" ||
    ! qm_put_file "$temporary" "$destination" "$rights"; then
    rm -f "$temporary"
    return 1
  fi
  rm -f "$temporary"
}

# qm_set_general_values <file> <names of values to set> <names of values to
# add when missing>: writes on standard output the settings file with the
# values of its General group (the lines before any group, and the group
# [General]) set from the environment variables QM_VALUE_<name>. A value set
# replaces the value of its line; a value missing from the file is added at
# the end of the first General lines. Every other line is kept as it is.
qm_set_general_values() {
  awk -v set="$2" -v add="$3" '
    function group(line) { return line ~ /^\[.*\]\r?$/ }
    function general(line) { return line ~ /^\[General\]\r?$/ }
    function keyof(line) { k = line; sub(/=.*/, "", k); return k }
    # The values missing from the file, once, at the end of the first
    # General lines (before the blank lines that end them).
    function addmissing() {
      if (added) return
      added = 1
      for (i = 1; i <= count; i++)
        if (!(names[i] in found)) print names[i] "=" value[names[i]]
    }
    function blanks() {
      printf "%s", held
      held = ""
    }
    BEGIN {
      count = split(set " " add, names, " ")
      for (i = 1; i <= count; i++) value[names[i]] = ENVIRON["QM_VALUE_" names[i]]
      n = split(set, list, " ")
      for (i = 1; i <= n; i++) replace[list[i]] = 1
      ingeneral = 1
    }
    # First reading: which values the General lines hold already.
    NR == FNR {
      if (group($0)) ingeneral = general($0)
      else if (ingeneral && $0 ~ /=/ && (keyof($0) in value)) found[keyof($0)] = 1
      next
    }
    FNR == 1 { ingeneral = 1 }
    group($0) {
      if (ingeneral && !general($0)) addmissing()
      blanks()
      ingeneral = general($0)
      print
      next
    }
    ingeneral && $0 ~ /^\r?$/ { held = held $0 "\n"; next }
    {
      blanks()
      if (ingeneral && $0 ~ /=/ && (keyof($0) in replace)) {
        print keyof($0) "=" value[keyof($0)] (($0 ~ /\r$/) ? "\r" : "")
        next
      }
      print
    }
    END {
      addmissing()
      blanks()
    }
  ' "$1" "$1"
}

# qm_make_run_folder <top folder> <build folder> <run folder>
qm_make_run_folder() {
  local top=$1 build=$2 run=$3
  mkdir -p "$run/system/Orvane Ltd"
  if [ ! -d "$run/quelldir/Config" ]; then
    mkdir -p "$run/quelldir"
    cp -R "$top/config/emulated/Config" "$run/quelldir/Config"
  fi
  local service="$run/service-hashes"
  if [ ! -f "$service" ]; then
    printf 'Password=%s\nCode=%s\n' "$(openssl passwd -6 devpass)" "$(openssl passwd -6 1234)" |
      qm_put_text "$service"
  fi
  local conf="$run/system/Orvane Ltd/Quellmark.conf"
  if [ ! -f "$conf" ]; then
    qm_put_text "$conf" <<CONF || return 1
[General]
ConfigDir=$run/quelldir/Config
DevicesDir=$run/quelldir/Config/Devices
QelDataApp=$(qm_viewer_program "$build")
QuellmarkApp=$(qm_control_program "$build")
StartInEmulator=1

[Service]
$(cat "$service")
CONF
  else
    local updated
    updated=$(QM_VALUE_ConfigDir="$run/quelldir/Config" \
      QM_VALUE_DevicesDir="$run/quelldir/Config/Devices" \
      QM_VALUE_QelDataApp="$(qm_viewer_program "$build")" \
      QM_VALUE_QuellmarkApp="$(qm_control_program "$build")" \
      QM_VALUE_StartInEmulator=1 \
      qm_set_general_values "$conf" "ConfigDir DevicesDir QelDataApp QuellmarkApp" "StartInEmulator") || return 1
    printf '%s\n' "$updated" | qm_put_text "$conf" || return 1
  fi
  local program
  program=$(qm_control_program "$build")
  qm_put_file "$(qm_emulator_library "$build")" "$(dirname "$program")/libKORALSIM.so"
}
