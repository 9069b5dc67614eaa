#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not yet on the machine:
# Debian packages (apt) and the page's and end-to-end tests' npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev libargon2-dev libgcrypt20-dev                 # core
  nlohmann-json3-dev                                           # core: command arguments, settings
  libexpat1-dev                                                # core: reading KeePass XML exports
  libgtest-dev libbenchmark-dev                                # core tests and benchmarks
  libgtk-3-dev libwebkit2gtk-4.1-dev libfontconfig-dev         # desktop shell
  bubblewrap xdg-dbus-proxy                                    # desktop shell: WebKit's web-process sandbox
  fonts-noto-cjk                                               # the interface's Chinese text
  fonts-noto-color-emoji                                       # the setup screen's warning sign
  xvfb xauth webkit2gtk-driver xclip x11-utils                 # end-to-end tests
  fonts-dejavu-core                                            # shell tests: the fonts the font checks use
  python3 libxtst6                                             # end-to-end tests: real pointer input (XTest)
  dbus-daemon python3-gi                                       # end-to-end tests: private buses, fake login manager
  desktop-file-utils appstream man-db                          # packaging: validators of the installed files
  dpkg-dev file                                                # packaging: dpkg-shlibdeps for cpack's Debian package
  clang libclang-rt-14-dev llvm                                # fuzz targets: libFuzzer, sanitizer runtimes, symbolizer
  clang-format                                                 # the formatting check
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
npm_install() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.arkvale-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_install ui
npm_install tests/e2e
