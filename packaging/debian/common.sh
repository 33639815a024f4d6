# ---- Shared by the maintainer scripts of the Halvendrix packages.
# Every path of the machine is below DPKG_ROOT, which dpkg sets for an installation into another
# root (empty for this machine).
HALVENDRIX_ETC="${DPKG_ROOT:-}/etc/halvendrix"
HALVENDRIX_REGISTRY="$HALVENDRIX_ETC/registry.reg"
HALVENDRIX_PRODUCT_KEY='HKEY_LOCAL_MACHINE\Software\Brelvane\Halvendrix Console 7.31'
HALVENDRIX_ROOT_FOLDER="${DPKG_ROOT:-}/opt/halvendrix"
# The installation's log folder, root's alone: root's programs log there, and nobody else can make
# a name in it (the other accounts' programs log into their accounts' own folders).
HALVENDRIX_LOGS="$HALVENDRIX_ROOT_FOLDER/Logs"
# The Communications Manager's own log folder: the service writes it, the administrators read it.
HALVENDRIX_SERVICE_LOGS="$HALVENDRIX_LOGS/Communication Manager"
HALVENDRIX_SHARED="${DPKG_ROOT:-}/var/lib/halvendrix"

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
# writable for the group "halvendrix", with the set-group-id bit, which the mode's leading zeros
# clear (chmod keeps a folder's bit for a mode of four digits).
halvendrix_program_folder() {
  chown root:root "$1"
  chmod 00755 "$1"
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

# A folder owned by root and shared with the group: halvendrix_shared_folder MODE FOLDER. Its own
# folder is root's, so nobody else can put a link in its place; it is changed only as the folder it
# is.
halvendrix_shared_folder() {
  mkdir -p "$2"
  halvendrix_set_owner "$2" d root root halvendrix "$1"
}

# Sets owner, group and mode of a file or folder as root without following a link: on the file it
# opened, after checking that it is a plain file (f, with no other link) or a folder (d) that one
# of the accounts expected owns (halvendrix_set_owner PATH f|d EXPECTED-OWNERS USER|- GROUP MODE, the expected
# owners separated by ","). Anything else is refused with a message and status 1, and left alone.
halvendrix_set_owner() {
  perl -e '
    use strict;
    use Fcntl qw(O_RDONLY O_NOFOLLOW O_NONBLOCK O_DIRECTORY S_ISREG S_ISDIR);
    my ($path, $type, $expected, $user, $group, $mode) = @ARGV;
    my $flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | ($type eq "d" ? O_DIRECTORY : 0);
    sysopen(my $fh, $path, $flags) or die "halvendrix: $path is not opened as a plain file or folder ($!); left alone\n";
    my @st = stat($fh) or die "halvendrix: $path: $!\n";
    die "halvendrix: $path is not a plain " . ($type eq "d" ? "folder" : "file") . "; left alone\n"
      unless $type eq "d" ? S_ISDIR($st[2]) : S_ISREG($st[2]);
    # A file with another name elsewhere may be any file of its owner (a hard link to a file of
    # root, made in a folder another account writes): not one to change here.
    die "halvendrix: $path has another link; left alone\n" if $type eq "f" && $st[3] != 1;
    my %owners = map { my $id = getpwnam($_); defined $id ? ($id => 1) : () } split /,/, $expected;
    die "halvendrix: $path belongs to another account; left alone\n" unless $owners{$st[4]};
    my $uid = $user eq "-" ? -1 : getpwnam($user);
    my $gid = getgrnam($group);
    die "halvendrix: no account $user or group $group\n" unless defined $uid && defined $gid;
    chown($uid, $gid, $fh) or die "halvendrix: $path: owner not set ($!)\n";
    chmod(oct($mode), $fh) or die "halvendrix: $path: mode not set ($!)\n";
  ' "$@"
}

# Removes files, links and folder trees as root (halvendrix_remove_tree PATH...) without changing a
# name in a folder that another account may write: the folder each PATH lies in must be root's
# alone, and every folder of the tree is opened without following a link and made root's alone
# (0700) before what it holds goes, so no other account can make, rename or remove a name in it
# meanwhile. A link goes itself; what it points at stays. Status 1 when something stays.
halvendrix_remove_tree() {
  perl -e '
    use strict;
    use Fcntl qw(O_RDONLY O_NOFOLLOW O_DIRECTORY O_NONBLOCK);
    # Removes the entry of the current folder; false when something of it stays.
    sub take {
      my ($name, $depth) = @_;
      lstat($name) or return 1;
      return unlink($name) ? 1 : 0 unless -d _;
      return 0 if $depth > 64;
      sysopen(my $dh, $name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_NONBLOCK) or return 0;
      (chown(0, 0, $dh) && chmod(0700, $dh)) or return 0;
      opendir(my $back, ".") or return 0;
      chdir($dh) or return 0;
      my $ok = opendir(my $list, ".") ? 1 : 0;
      my @names = $ok ? grep { $_ ne "." && $_ ne ".." } readdir($list) : ();
      $ok = take($_, $depth + 1) && $ok for @names;
      chdir($back) or die "halvendrix: the folder above $name is gone\n";
      return rmdir($name) && $ok;
    }
    my $failed = 0;
    for my $path (@ARGV) {
      next unless lstat($path);
      my ($above, $name) = $path =~ m{^(.*)/([^/]+)/*$} ? ($1 eq "" ? "/" : $1, $2) : (".", $path);
      my @st = chdir($above) ? stat(".") : ();
      if (!@st || $st[4] != 0 || ($st[2] & 022)) {
        print STDERR "halvendrix: $above is not root'"'"'s alone; $path is left\n";
        $failed = 1;
        next;
      }
      if (!take($name, 0)) {
        print STDERR "halvendrix: $path is not removed whole\n";
        $failed = 1;
      }
      chdir("/");
    }
    exit $failed;
  ' "$@"
}

# True when something other than a folder of root's or the service's stands at PATH: a link, a
# file, or a folder of another account, as older versions let the operators make
# (halvendrix_in_the_way PATH). A link is not followed.
halvendrix_in_the_way() {
  [ -L "$1" ] || { [ -e "$1" ] && { [ ! -d "$1" ] || ! stat -c '%U' "$1" | grep -qx -e root -e halvendrix; }; }
}

# Sets aside what stands where the package's own file or folder goes, in a folder of root's alone
# (halvendrix_set_aside PATH [remove]): it is renamed, never followed, into a new folder of root's
# alone beside it (".set-aside.XXXXXX"), where no other account reaches it any more and nothing of
# the packages reads it. With "remove" it is then removed from there; what cannot be (a tree too
# deep) stays there. Each step says what became of it.
halvendrix_set_aside() {
  above=$(dirname "$1")
  if [ "$(stat -c %u "$above")" != 0 ] || [ -n "$(find "$above" -maxdepth 0 -perm /022)" ]; then
    echo "halvendrix: $above is not root's alone; $1 is left" >&2
    return 1
  fi
  aside=$(mktemp -d "$above/.set-aside.XXXXXX")
  mv -T -- "$1" "$aside/${1##*/}"
  if [ "${2:-}" = remove ] && halvendrix_remove_tree "$aside"; then
    echo "halvendrix: $1 was not the package's; removed, nothing of it used" >&2
  else
    echo "halvendrix: $1 is set aside in $aside, for root alone; nothing of it is used" >&2
  fi
}

# Puts a file or folder into a folder another account may write, as root, through the package's
# siteconfig (halvendrix_place PROGRAM-FOLDER --make-file|--make-folder|--move-in ARGUMENT...):
# created exclusively relative to the opened folder without following a link, owner and mode set
# on what was made, nothing replaced. Status 3 when the name is already there (left alone).
# For a machine under DPKG_ROOT, siteconfig reads that machine's secrets (options that move in are
# read with its key).
halvendrix_place() {
  folder=$1
  shift
  if [ -n "${DPKG_ROOT:-}" ]; then
    HALVENDRIX_ROOT=$DPKG_ROOT halvendrix_run_root_program "$folder/siteconfig" "$@"
  else
    halvendrix_run_root_program "$folder/siteconfig" "$@"
  fi
}

# The Communications Manager's run-time folder and its tray folder (as the package's tmpfiles.d
# file says), until systemd makes them at the next start (halvendrix_runtime_folder PACKAGE). Only
# a package that has that file and the service's account makes them.
halvendrix_runtime_folder() {
  [ -f "${DPKG_ROOT:-}/usr/lib/tmpfiles.d/$1.conf" ] || return 0
  getent passwd halvendrix >/dev/null || return 0
  local run="${DPKG_ROOT:-}/run/halvendrix"
  # Older versions shared the folder itself with the operators (root:halvendrix 2770): whatever
  # they put in it goes with it, and the folder is made anew. rm does not follow links in it.
  if [ -e "$run" ] || [ -L "$run" ]; then
    if [ -L "$run" ] || [ "$(stat -c %U "$run")" != halvendrix ]; then
      halvendrix_remove_tree "$run"
    fi
  fi
  if [ -z "${DPKG_ROOT:-}" ] && command -v systemd-tmpfiles >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    systemd-tmpfiles --create "/usr/lib/tmpfiles.d/$1.conf" || true
  elif [ ! -e "$run" ]; then
    # Made while only root can reach it, then given to the service.
    mkdir -m 0700 "$run"
    mkdir -m 0770 "$run"/tray
    chown halvendrix:halvendrix-admin "$run"/tray
    chmod 3770 "$run"/tray
    chown halvendrix:halvendrix "$run"
    chmod 0755 "$run"
  fi
}

# Sets the "InstallDirectory" value of a component's key of the machine registry
# (halvendrix_registry_folder "Halvendrix Console" /opt/halvendrix/Console), or removes that key
# when the folder is empty. Every other key and value stays as it is.
halvendrix_registry_folder() {
  mkdir -p "$HALVENDRIX_ETC"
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
  rmdir "$HALVENDRIX_ETC" 2>/dev/null || true
}

# The installation's log folder, root's alone (older versions let every operator make names in
# it: from now on nobody but root can). Older versions' log files of the other accounts stay in
# it, for "Email Application Logs", until the packages are purged.
halvendrix_logs_folder() {
  mkdir -p "$HALVENDRIX_LOGS"
  halvendrix_set_owner "$HALVENDRIX_LOGS" d root root root 0755
  # What another account made there under the names of root's and the service's log sets goes.
  for entry in "$HALVENDRIX_LOGS"/siteconfig* "$HALVENDRIX_LOGS"/HalvendrixConsoleCommunicationManager.* \
      "$HALVENDRIX_LOGS"/HalvendrixConsoleCommunicationManager\(* "$HALVENDRIX_LOGS"/HalvendrixConsoleCommunicationManager-*; do
    if [ -e "$entry" ] || [ -L "$entry" ]; then
      case "$(stat -c %U "$entry")" in
        root|halvendrix) ;;
        *) halvendrix_remove_tree "$entry" ;;
      esac
    fi
  done
}

# The Communications Manager's log folder inside the installation's, the service's alone (2750,
# group halvendrix-admin); halvendrix_logs_folder has made the folder above root's alone, so no
# other account changes a name there while this runs. Whatever another account put in its place
# while older versions let it (a link, a file, a folder of its own) is removed first; the
# Communications Manager's logs of older versions, which lay in the installation's folder, move
# into it. The folder is made and given its mode as root's, and given to the service without
# following a link; one the service already owns gets its mode from the service.
halvendrix_service_logs_folder() {
  folder=$HALVENDRIX_SERVICE_LOGS
  if halvendrix_in_the_way "$folder"; then
    echo "halvendrix: $folder was not the service's; it is replaced" >&2
    halvendrix_remove_tree "$folder"
  fi
  if [ ! -e "$folder" ]; then
    mkdir -m 0750 "$folder"
  fi
  if [ "$(stat -c '%U' "$folder")" = root ]; then
    halvendrix_set_owner "$folder" d root - halvendrix-admin 2750
    halvendrix_service_logs_from_shared "$folder"
    halvendrix_set_owner "$folder" d root halvendrix halvendrix-admin 2750
  else
    runuser -u halvendrix -- chmod 2750 "$folder"
  fi
}

# The Communications Manager's log files of older versions, still root's folder (while the new one
# is root's): only plain files of the service's account move, never a link.
halvendrix_service_logs_from_shared() {
  program=HalvendrixConsoleCommunicationManager
  find "$HALVENDRIX_LOGS" -mindepth 1 -maxdepth 1 -type f -user halvendrix \
    \( -name "$program.log" -o -name "$program(*).log" -o -name "$program-*.log" \) \
    -exec mv -n -t "$1" {} + 2>/dev/null || true
  find "$HALVENDRIX_LOGS" -mindepth 1 -maxdepth 1 \( -name "$program.log.lock" -o -name "$program-*.log.lock" \) \
    -exec rm -f {} +
}

# Removes the log files the programs wrote at run time into the installation's log folder (root's
# alone first, as it may still be an older version's) (halvendrix_program_logs PROGRAM...), then
# the folders under the installation root that are left empty. Removing never follows a link. The
# logs in the accounts' own folders are theirs and stay.
halvendrix_program_logs() {
  if [ -d "$HALVENDRIX_LOGS" ] && [ ! -L "$HALVENDRIX_LOGS" ]; then
    halvendrix_set_owner "$HALVENDRIX_LOGS" d root root root 0755
  fi
  for program in "$@"; do
    # Each process of a program writes its own set: "name.log", a second beside it "name-2.log",
    # each with its older files and the lock that kept the set the process's.
    rm -f "$HALVENDRIX_LOGS/$program.log" "$HALVENDRIX_LOGS/$program("*").log" \
      "$HALVENDRIX_LOGS/$program-"*".log" "$HALVENDRIX_LOGS/$program.log.lock" \
      "$HALVENDRIX_LOGS/$program-"*".log.lock"
  done
  rmdir "$HALVENDRIX_LOGS" "$HALVENDRIX_ROOT_FOLDER" 2>/dev/null || true
}
# This machine's secrets, made once and kept on upgrades by the programs' own code, in
# /etc/halvendrix: the built-in administrator login and the key that scrambles the Communications
# Manager's passwords (0640, group halvendrix-admin), and the key that scrambles a console's saved
# login (0640, group halvendrix) (halvendrix_machine_secrets FOLDER, the folder of the package's
# siteconfig). A built-in login that older versions left readable for the operators is replaced.
halvendrix_machine_secrets() {
  if [ -n "${DPKG_ROOT:-}" ]; then
    HALVENDRIX_ROOT=$DPKG_ROOT halvendrix_run_root_program "$1/siteconfig" --machine-secrets >/dev/null
  else
    halvendrix_run_root_program "$1/siteconfig" --machine-secrets >/dev/null
  fi
}

# Removes files of the folder the operators share (halvendrix_shared_files NAME-PATTERN...): the
# folder is made root's alone first, so no operator changes a name in it meanwhile, and is shared
# again when something is left in it.
halvendrix_shared_files() {
  [ -d "$HALVENDRIX_SHARED" ] && [ ! -L "$HALVENDRIX_SHARED" ] || return 0
  halvendrix_set_owner "$HALVENDRIX_SHARED" d root root root 0700
  for pattern in "$@"; do
    for file in "$HALVENDRIX_SHARED"/$pattern; do
      if [ -L "$file" ] || [ -f "$file" ]; then rm -f "$file"; fi
    done
  done
  rmdir "$HALVENDRIX_SHARED" 2>/dev/null || halvendrix_shared_folder 2775 "$HALVENDRIX_SHARED"
}

# Removes the machine's secrets once neither package is left (the scrambled passwords of either
# need the key).
halvendrix_forget_secrets() {
  if [ ! -e "$HALVENDRIX_ROOT_FOLDER/Console" ] && [ ! -e "$HALVENDRIX_ROOT_FOLDER/Communication Manager" ]; then
    rm -f "$HALVENDRIX_ETC/builtin-admin.conf" "$HALVENDRIX_ETC/scrambler-key.conf" \
      "$HALVENDRIX_ETC/console-scrambler-key.conf"
    # The run-time folder is gone at the next boot anyway: what cannot go safely now stays.
    halvendrix_remove_tree "${DPKG_ROOT:-}/run/halvendrix" || true
    rmdir "$HALVENDRIX_SHARED" 2>/dev/null || true
  fi
}

# ---- End of the shared part.
