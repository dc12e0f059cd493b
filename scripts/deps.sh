# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# Usage: medrana_install_deps <package>...

medrana_install_deps() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      echo "error: packages missing (${missing[*]}) and neither root nor sudo is available" >&2
      return 1
    fi
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

MEDRANA_BUILD_DEPS=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libssl-dev)
# The Qt tests draw every window with each of three common font sets (tests/support/qt_test_screen.cpp);
# the tests on an X display run the windows under openbox, with trayer where a desktop with a notification area
# is meant (tests/support/xvfb_display.h).
MEDRANA_TEST_DEPS=(googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxcb1-dev clang libclang-rt-dev
  fonts-dejavu-core fonts-noto-mono fonts-noto-core fonts-liberation2 openbox trayer)
