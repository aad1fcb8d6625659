#!/usr/bin/env bash
# Installs the Debian packages vellacore needs to build, test and train.
# Idempotent: packages already present are not touched, and apt is only
# consulted when something is missing.
#   scripts/install-deps.sh            build and test dependencies
#   scripts/install-deps.sh --training also the rendering stack and fonts
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config libleptonica-dev libdeflate-dev zlib1g-dev libpng-dev
            libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
            libpango1.0-dev libcairo2-dev libfontconfig-dev
            imagemagick libxml2-utils qpdf poppler-utils fonttools python3 python3-numpy
            fonts-dejavu-core fonts-liberation2 fonts-freefont-ttf
            chromium python3-distributed python3-tqdm clang libclang-rt-14-dev)
training_pkgs=(ghostscript groff wamerican wbritish
               fonts-urw-base35 fonts-liberation2 fonts-dejavu fonts-freefont-ttf
               fonts-noto-core fonts-croscore fonts-crosextra-carlito fonts-crosextra-caladea
               fonts-texgyre fonts-cmu fonts-linuxlibertine fonts-ebgaramond
               fonts-sil-gentium fonts-sil-charis fonts-sil-andika
               fonts-liberation fonts-roboto-unhinted fonts-roboto-slab fonts-paratype
               fonts-open-sans fonts-lato fonts-cantarell fonts-stix fonts-lmodern
               fonts-sil-doulos fonts-quattrocento fonts-yrsa-rasa
               fonts-adf-baskervald fonts-adf-berenis fonts-adf-accanthis fonts-adf-romande
               fonts-adf-tribun fonts-adf-libris fonts-adf-gillius fonts-adf-switzera
               fonts-adf-universalis fonts-adf-verana
               fonts-hack fonts-inconsolata fonts-jetbrains-mono fonts-anonymous-pro fonts-noto-mono
               manpages-de manpages-fr manpages-es manpages-it manpages-pt-br manpages-nl
               debian-reference-de debian-reference-fr debian-reference-es debian-reference-it
               debian-reference-pt
               wngerman wfrench wspanish witalian wportuguese wdutch
               fonts-wqy-microhei)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--training" ]]; then want+=("${training_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then exit 0; fi

echo "Installing: ${missing[*]}" >&2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
