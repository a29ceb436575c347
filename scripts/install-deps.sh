#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Usage: scripts/install-deps.sh [--tests]   (--tests adds the real readers used by acceptance tests)
set -euo pipefail

BUILD_PKGS=(
  cmake g++ ninja-build pkg-config ccache
  zlib1g-dev libfreetype-dev libfontconfig-dev libcairo2-dev libpng-dev libjpeg62-turbo-dev
  libgif-dev libtiff-dev nettle-dev libimagequant-dev
  libharfbuzz-dev libfribidi-dev  # shaping and bidirectional order of text we place ourselves
  fonts-liberation2 fonts-dejavu-core
  fonts-wqy-microhei      # CJK text in metafiles whose named face is not installed (TrueType outlines)
  fonts-tlwg-garuda-ttf   # Thai text likewise (DejaVu Sans covers Hebrew, Arabic, Greek, Cyrillic)
  fonts-lohit-deva        # Devanagari text likewise
  libdeflate-dev  # faster zlib streams for the PNG and TIFF writers (optional: -DVISTRANE_LIBDEFLATE)
  qt6-base-dev libgl-dev
  liblitehtml-dev  # HTML layout of the HTML pack
  libzint-dev  # bar codes drawn by the ReportBuilder pack
  libcpp-httplib-dev  # HTTP of vistrane-server
  libzip-dev          # vistrane-server answers results of several files as one ZIP archive
  dpkg-dev            # dpkg-shlibdeps: cpack -G DEB names the packages' library dependencies
)
TEST_PKGS=(
  libgtest-dev libgmock-dev
  clang-format      # scripts/check-format.sh holds the tree to .clang-format
  qpdf poppler-utils mupdf-tools pngcheck libtiff-tools libjpeg-turbo-progs giflib-tools imagemagick
  libxml2-utils librsvg2-bin libwmf-bin fonts-urw-base35 emf2svg fonttools
  xvfb xauth locales
  xdotool openbox   # scripts/gui-walkthrough.sh: real key presses under a window manager (imagemagick's import shoots)
  gnumeric          # ssconvert reads our xls, dif, slk, wb1 and wk files back
  python3-xlrd      # reads our xls workbooks back
  libreoffice-calc  # opens our spreadsheet files (installed without recommends)
  chromium  # SVG pages shown as images by a browser in the SVG acceptance tests
  fonts-wqy-microhei  # a CJK TrueType face for the PDF composite-font width test
  libreoffice-draw    # shows our EMF and WMF pages in the real-page harness
  python3-uno         # tests/render/readers.py drives one LibreOffice for a whole batch of files
  libreoffice-writer  # reads RTF: reference of the rich-text pack's tests, reader of the RTF engine's files
  w3c-sgml-lib      # XHTML DTDs and catalog: xmllint --valid checks the XHTML engine offline
  python3-html5lib  # an HTML5 parser that reports parse errors in the HTML engine's pages
  zbar-tools  # zbarimg decodes the bar codes of report conversions
  unrtf       # the RTF reader validate-output runs when LibreOffice is not asked for
  python3-yaml  # deploy/check_deploy.py reads the Kubernetes manifests
  libharfbuzz-bin  # hb-view draws the reference lines of the shaped-text tests of the picture engines
)

want=("${BUILD_PKGS[@]}")
if [[ "${1:-}" == "--tests" ]]; then want+=("${TEST_PKGS[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check that number formatting ignores a comma-decimal locale: make one exist.
if [[ "${1:-}" == "--tests" ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
