# ---- Shared by the maintainer scripts of the Halvendrix packages.
HALVENDRIX_REGISTRY=/etc/halvendrix/registry.reg
HALVENDRIX_PRODUCT_KEY='HKEY_LOCAL_MACHINE\Software\Brelvane\Halvendrix Console 7.31'
HALVENDRIX_ROOT_FOLDER=/opt/halvendrix

# The system groups: "halvendrix", the operators (their consoles share settings, databases and
# events), and "halvendrix-admin", the administrators (they may read the Communications Manager's
# secrets and options). With "user": also the service's system user "halvendrix", a member of both.
halvendrix_account() {
  for group in halvendrix halvendrix-admin; do
    if ! getent group "$group" >/dev/null; then
      groupadd --system "$group"
    fi
  done
  if [ "${1:-}" = user ]; then
    if ! getent passwd halvendrix >/dev/null; then
      useradd --system --gid halvendrix --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin --comment "Halvendrix Console Communications Manager" halvendrix
    fi
    if ! id -nG halvendrix | tr ' ' '\n' | grep -qx halvendrix-admin; then
      usermod --append --groups halvendrix-admin halvendrix
    fi
  fi
}

# A folder of programs or libraries: owned by root and writable by root only
# (halvendrix_program_folder FOLDER). Older versions left the Communications Manager's folder
# writable for the group "halvendrix".
halvendrix_program_folder() {
  chown root:root "$1"
  chmod 0755 "$1"
}

# Runs a program of the packages as root only when it, its folder and every folder above it
# belong to root and only root may write them (halvendrix_run_root_program PROGRAM ARGUMENT...).
halvendrix_run_root_program() {
  path=$1
  while :; do
    if [ "$(stat -c '%u' "$path")" != 0 ] || [ -n "$(find "$path" -maxdepth 0 -perm /022)" ]; then
      echo "halvendrix: $path is not root's alone; $1 is not run" >&2
      return 1
    fi
    [ "$path" = / ] && break
    path=$(dirname "$path")
  done
  "$@"
}

# A folder owned by root and shared with the group: halvendrix_shared_folder MODE FOLDER
halvendrix_shared_folder() {
  mkdir -p "$2"
  chgrp halvendrix "$2"
  chmod "$1" "$2"
}

# The Communications Manager's run-time folder and its tray folder (as the package's tmpfiles.d
# file says), until systemd makes them at the next start (halvendrix_runtime_folder PACKAGE). Only
# a package that has that file and the service's account makes them.
halvendrix_runtime_folder() {
  [ -f "/usr/lib/tmpfiles.d/$1.conf" ] || return 0
  getent passwd halvendrix >/dev/null || return 0
  # Older versions shared the folder itself with the operators (root:halvendrix 2770): whatever
  # they put in it goes with it, and the folder is made anew. rm does not follow links in it.
  if [ -e /run/halvendrix ] || [ -L /run/halvendrix ]; then
    if [ -L /run/halvendrix ] || [ "$(stat -c %U /run/halvendrix)" != halvendrix ]; then
      rm -rf /run/halvendrix
    fi
  fi
  if command -v systemd-tmpfiles >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    systemd-tmpfiles --create "/usr/lib/tmpfiles.d/$1.conf" || true
  elif [ ! -e /run/halvendrix ]; then
    # Made while only root can reach it, then given to the service.
    mkdir -m 0700 /run/halvendrix
    mkdir -m 0770 /run/halvendrix/tray
    chown halvendrix:halvendrix-admin /run/halvendrix/tray
    chmod 3770 /run/halvendrix/tray
    chown halvendrix:halvendrix /run/halvendrix
    chmod 0755 /run/halvendrix
  fi
}

# Sets the "InstallDirectory" value of a component's key of the machine registry
# (halvendrix_registry_folder "Halvendrix Console" /opt/halvendrix/Console), or removes that key
# when the folder is empty. Every other key and value stays as it is.
halvendrix_registry_folder() {
  mkdir -p "$(dirname "$HALVENDRIX_REGISTRY")"
  [ -n "$2" ] || [ -f "$HALVENDRIX_REGISTRY" ] || return 0
  key="[$HALVENDRIX_PRODUCT_KEY\\$1]"
  tmp=$(mktemp "$HALVENDRIX_REGISTRY.XXXXXX")
  {
    printf 'REGEDIT4\n\n'
    if [ -f "$HALVENDRIX_REGISTRY" ]; then
      KEY="$key" awk '
        NR == 1 && $0 == "REGEDIT4" { next }
        NR == 2 && $0 == "" { next }
        /^\[/ { skip = ($0 == ENVIRON["KEY"]) }
        !skip { print }' "$HALVENDRIX_REGISTRY"
    fi
    if [ -n "$2" ]; then
      printf '%s\n"InstallDirectory"="%s"\n\n' "$key" "$(printf '%s' "$2" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')"
    fi
  } > "$tmp"
  chmod 0644 "$tmp"
  mv "$tmp" "$HALVENDRIX_REGISTRY"
}

# Removes the machine registry when no key is left in it, and the configuration folder when empty.
halvendrix_registry_tidy() {
  if [ -f "$HALVENDRIX_REGISTRY" ] && ! grep -q '^\[' "$HALVENDRIX_REGISTRY"; then
    rm -f "$HALVENDRIX_REGISTRY"
  fi
  rmdir /etc/halvendrix 2>/dev/null || true
}

# Removes the log files the programs wrote at run time (halvendrix_program_logs PROGRAM...), then
# the folders under the installation root that are left empty.
halvendrix_program_logs() {
  for program in "$@"; do
    # Each process of a program writes its own set: "name.log", a second beside it "name-2.log",
    # each with its older files and the lock that kept the set the process's.
    rm -f "$HALVENDRIX_ROOT_FOLDER/Logs/$program.log" "$HALVENDRIX_ROOT_FOLDER/Logs/$program("*").log" \
      "$HALVENDRIX_ROOT_FOLDER/Logs/$program-"*".log" "$HALVENDRIX_ROOT_FOLDER/Logs/$program.log.lock" \
      "$HALVENDRIX_ROOT_FOLDER/Logs/$program-"*".log.lock"
  done
  rmdir "$HALVENDRIX_ROOT_FOLDER/Logs" "$HALVENDRIX_ROOT_FOLDER" 2>/dev/null || true
}
# This machine's secrets, made once and kept on upgrades by the programs' own code, in
# /etc/halvendrix: the built-in administrator login and the key that scrambles the Communications
# Manager's passwords (0640, group halvendrix-admin), and the key that scrambles a console's saved
# login (0640, group halvendrix) (halvendrix_machine_secrets FOLDER, the folder of the package's
# siteconfig). A built-in login that older versions left readable for the operators is replaced.
halvendrix_machine_secrets() {
  halvendrix_run_root_program "$1/siteconfig" --machine-secrets >/dev/null
}

# Removes the machine's secrets once neither package is left (the scrambled passwords of either
# need the key).
halvendrix_forget_secrets() {
  if [ ! -e "$HALVENDRIX_ROOT_FOLDER/Console" ] && [ ! -e "$HALVENDRIX_ROOT_FOLDER/Communication Manager" ]; then
    rm -f /etc/halvendrix/builtin-admin.conf /etc/halvendrix/scrambler-key.conf \
      /etc/halvendrix/console-scrambler-key.conf
    rm -rf /run/halvendrix
    rmdir /var/lib/halvendrix 2>/dev/null || true
  fi
}

# ---- End of the shared part.
