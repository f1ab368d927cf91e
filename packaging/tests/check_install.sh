#!/usr/bin/env bash
# Checks an install of the build tree into a scratch DESTDIR.
#   check_install.sh stage BUILD STAGE                  install into STAGE
#   check_install.sh files|desktop|metainfo|manpages BUILD STAGE VERSION APP_ID
set -euo pipefail
what=$1 build=$2 stage=$3 version=${4:-} id=${5:-}
usr=$stage/usr

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {
    command -v "$1" >/dev/null && return 0
    echo "SKIP: $1 is not installed (apt-get install $2; scripts/dev.sh test installs it)"
    exit 77
}

# Width and height from a PNG's IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

case $what in
stage)
    rm -rf "$stage"
    DESTDIR=$stage cmake --install "$build" --prefix /usr
    ;;
files)
    [ -x "$usr/bin/tolvar" ] || fail "bin/tolvar missing"
    [ -x "$usr/bin/tolvar-sim" ] || fail "bin/tolvar-sim missing"
    # Every program has its man page; besides these, exactly the files below.
    expected=()
    for prog in "$usr"/bin/*; do
        p=$(basename "$prog")
        expected+=("bin/$p" "share/man/man1/$p.1.gz")
    done
    expected+=("share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
               "share/icons/hicolor/scalable/apps/$id.svg" "share/doc/tolvar/README.md")
    for size in 16 24 32 48 256; do
        expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
    done
    diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
        fail "installed files differ from the expected list (- expected, + installed)"
    [ -z "$(cd "$stage" && find . -path ./usr -prune -o -type f -print)" ] || fail "files outside /usr"

    for png in "$usr"/share/icons/hicolor/*x*/apps/"$id".png; do
        dir=$(basename "$(dirname "$(dirname "$png")")")
        [ "$(png_size "$png")" = "$dir" ] || fail "$png is $(png_size "$png"), not $dir"
    done
    desktop=$usr/share/applications/$id.desktop
    exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$usr/bin/$exec_prog" ] || fail "Exec=$exec_prog is not an installed program"
    grep -qx "Icon=$id" "$desktop" || fail "desktop entry does not name the icon $id"
    metainfo=$usr/share/metainfo/$id.metainfo.xml
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $id.desktop"
    # The newest release entry must be this version, or software centres show a stale one.
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] || fail "newest release in the metainfo is '$newest', the project is $version"
    # The screenshot URL names a file of this repository on its main branch.
    shot=$(sed -n 's|.*<image>https://[^<]*/main/\([^<]*\)</image>.*|\1|p' "$metainfo")
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    [ -n "$shot" ] && [ -f "$src/$shot" ] || fail "screenshot '$shot' named in the metainfo is not in the repository"
    # Installed, not in the build tree: no display, no run path into the build folder.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/tolvar" --version)
    [ "$out" = "tolvar $version" ] || fail "installed tolvar --version printed '$out'"
    ;;
desktop)
    need desktop-file-validate desktop-file-utils
    out=$(desktop-file-validate "$usr/share/applications/$id.desktop" 2>&1) || fail "$out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    ;;
metainfo)
    need appstreamcli appstream
    appstreamcli validate --no-net --strict --pedantic --explain "$usr/share/metainfo/$id.metainfo.xml" ||
        fail "appstreamcli validate"
    ;;
manpages)
    need groff groff-base
    need lexgrog man-db
    for page in "$usr"/share/man/man1/*.1.gz; do
        name=$(basename "$page" .1.gz)
        warnings=$(zcat "$page" | groff -man -ww -z -Tutf8 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
        # whatis and apropos find the page by what lexgrog reads from its NAME section.
        lexgrog "$page" | grep -qF ": \"$name - " || fail "$page: NAME section does not read '$name - ...'"
        zcat "$page" | grep -q "^\.TH .*\"tolvar $version\"" || fail "$page: not marked as version $version"
    done
    ;;
*)
    fail "unknown check $what"
    ;;
esac
echo "ok: $what"
