#!/usr/bin/env bash
# Remakes the Word 97-2003 test documents from the HTML pages beside this script with LibreOffice
# (libreoffice-writer-nogui) and ImageMagick. Only needed when a page changes; the tests read the
# committed .doc files. Usage: bash make-fixtures.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
convert -size 48x32 xc:red "$work/red.png"
convert -size 40x40 xc:blue "$work/blue.png"
red=$(base64 -w0 "$work/red.png")
blue=$(base64 -w0 "$work/blue.png")
for page in "$here"/*.html.in; do
  name=$(basename "$page" .html.in)
  sed -e "s|@RED@|data:image/png;base64,$red|" -e "s|@BLUE@|data:image/png;base64,$blue|" "$page" > "$work/$name.html"
done
soffice -env:UserInstallation=file://"$work"/profile --headless --convert-to 'doc:MS Word 97' \
  --outdir "$here" "$work"/*.html
