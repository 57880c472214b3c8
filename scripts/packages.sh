# shellcheck shell=bash
# Sourced by the scripts that install Debian packages: install_missing PACKAGE... installs those
# not yet installed, with apt-get, as root or through sudo.
#
# Another install may be running (another of our scripts, or the machine's own): apt-get then
# fails at once on its lock. Our own scripts take turns through one lock file of theirs, and
# apt-get waits for dpkg's lock and retries while the package lists are locked, for at most
# CDROMS_APT_WAIT seconds (default 1200), so the tests never fail because the machine is busy.

# True when the package is installed.
package_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# apt_get ARG...: apt-get, waiting its turn for the locks.
apt_get() {
  local wait=${CDROMS_APT_WAIT:-1200}
  local deadline=$((SECONDS + wait)) log status
  log=$(mktemp)
  while :; do
    status=0
    $sudo apt-get -o DPkg::Lock::Timeout="$wait" "$@" </dev/null 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
    if ((status == 0)); then
      rm -f "$log"
      return 0
    fi
    # Only a lock held by someone else is worth waiting for; any other failure is final.
    if ! grep -q "Could not get lock\|Unable to lock\|is another process using it" "$log" ||
      ((SECONDS >= deadline)); then
      rm -f "$log"
      return "$status"
    fi
    echo "apt-get: the package system is busy; waiting" >&2
    sleep 2
  done
}

install_missing() {
  local missing=() p
  for p in "$@"; do
    package_installed "$p" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo="" status=0 lock_fd
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive

  # One of our scripts at a time: the second waits here, then finds what the first installed.
  local lock=${TMPDIR:-/tmp}/cdroms-packages.lock
  exec {lock_fd}>>"$lock"
  flock -w "${CDROMS_APT_WAIT:-1200}" "$lock_fd" || echo "packages: went on without our install lock" >&2
  missing=()
  for p in "$@"; do
    package_installed "$p" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    # Packages of another architecture (name:arch) need it added first.
    for p in "${missing[@]}"; do
      case "$p" in
        *:*) dpkg --print-foreign-architectures | grep -qx "${p#*:}" || $sudo dpkg --add-architecture "${p#*:}" ;;
      esac
    done
    apt_get update -q && apt_get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  fi
  exec {lock_fd}>&-
  return "$status"
}
