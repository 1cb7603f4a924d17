#!/usr/bin/env bash
# Installs the Debian packages a make target needs, by group; quiet and quick
# when everything is already there.
#   scripts/install-deps.sh GROUP...
#     build    compiler, CMake, Qt and the picture libraries: the programs
#     test     GoogleTest, Google Benchmark and the tools the tests call
#     llvm     clang, its sanitizer runtimes, clang-tidy and clang-format
#              (make fuzz, make tidy, make format-check)
#     screen   Xvfb, for the screenshot and the window under a virtual display
set -euo pipefail

packages=()
for group in "${@:-build}"; do
  case $group in
    build)  packages+=(build-essential cmake pkg-config qt6-base-dev libjpeg-dev libpng-dev) ;;
    test)   packages+=(libgtest-dev libgmock-dev googletest libbenchmark-dev libjpeg-turbo-progs
                       desktop-file-utils appstream man-db) ;;
    llvm)   packages+=(clang libclang-rt-14-dev clang-format clang-tidy) ;;
    screen) packages+=(xvfb xauth) ;;
    *) echo "install-deps.sh: unknown group $group (build, test, llvm, screen)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing ${missing[*]} needs root or sudo." >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
