#!/usr/bin/env bash
# Checks an install of the build tree into a scratch DESTDIR.
#   check_install.sh stage BUILD STAGE                  install into STAGE
#   check_install.sh files|desktop|mime|metainfo|manpages|debian|completion BUILD STAGE VERSION APP_ID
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

# Scratch files stay out of the stage: the checks run side by side, and files checks what is in it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
        expected+=("bin/$p" "share/man/man1/$p.1")
    done
    expected+=("share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" "share/mime/packages/$id.xml"
               "share/icons/hicolor/scalable/apps/$id.svg" "share/bash-completion/completions/tolvarctl")
    for size in 16 24 32 48 256; do
        expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
    done
    # The technicians' documents and what they show; the copyright and changelog come from debian/.
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    for doc in user-guide.md profile.md results.md; do
        expected+=("share/doc/tolvar/$doc")
    done
    for f in "$src"/docs/images/* "$src"/examples/*; do
        expected+=("share/doc/tolvar/$(basename "$(dirname "$f")")/$(basename "$f")")
    done
    diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
        fail "installed files differ from the expected list (- expected, + installed)"
    [ -z "$(cd "$stage" && find . -path ./usr -prune -o -type f -print)" ] || fail "files outside /usr"

    for png in "$usr"/share/icons/hicolor/*x*/apps/"$id".png; do
        dir=$(basename "$(dirname "$(dirname "$png")")")
        [ "$(png_size "$png")" = "$dir" ] || fail "$png is $(png_size "$png"), not $dir"
    done
    desktop=$usr/share/applications/$id.desktop
    # The entry and each of its actions.
    for exec_prog in $(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop"); do
        [ -x "$usr/bin/$exec_prog" ] || fail "Exec=$exec_prog is not an installed program"
    done
    grep -qx "Icon=$id" "$desktop" || fail "desktop entry does not name the icon $id"
    metainfo=$usr/share/metainfo/$id.metainfo.xml
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $id.desktop"
    # The newest release entry must be this version, or software centres show a stale one.
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] || fail "newest release in the metainfo is '$newest', the project is $version"
    # Every image the user guide shows is installed beside it.
    for img in $(grep -o '(images/[^)]*)' "$usr/share/doc/tolvar/user-guide.md" | tr -d '()'); do
        [ -f "$usr/share/doc/tolvar/$img" ] || fail "user-guide.md shows $img, which is not installed"
    done
    # The examples are profiles tolvarctl reads, and the documents list exactly those installed:
    # the guide's bullets under **Examples.**, tolvarctl(1)'s FILES.
    for ex in "$usr"/share/doc/tolvar/examples/*.json; do
        "$build/ctl/tolvarctl" show "$ex" >/dev/null || fail "tolvarctl show $ex failed"
    done
    installed=$(cd "$usr/share/doc/tolvar/examples" && ls | sort)
    guide=$(awk '/^\*\*Examples\.\*\*/ { on = 1; next } on && !/^(- |  |$)/ { exit } on' \
        "$usr/share/doc/tolvar/user-guide.md" | sed -n 's/^- `\([^`]*\)`:.*/\1/p' | sort)
    diff -u <(echo "$installed") <(echo "$guide") >&2 ||
        fail "user-guide.md's examples differ from those installed (- installed, + listed)"
    files=$(sed -n '/^\.SH FILES/,/^\.SH/p' "$usr/share/man/man1/tolvarctl.1" |
        sed -n 's|^\.I /usr/share/doc/tolvar/examples/\(.*\)|\1|p' | sort)
    diff -u <(echo "$installed") <(echo "$files") >&2 ||
        fail "tolvarctl(1) FILES lists other examples than those installed (- installed, + listed)"
    # Installed, not in the build tree: no display, no run path into the build folder.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/tolvar" --version)
    [ "$out" = "tolvar $version" ] || fail "installed tolvar --version printed '$out'"
    ;;
desktop)
    need desktop-file-validate desktop-file-utils
    out=$(desktop-file-validate "$usr/share/applications/$id.desktop" 2>&1) || fail "$out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    ;;
mime)
    need update-mime-database shared-mime-info
    need xdg-mime xdg-utils
    need mimetype libfile-mimeinfo-perl
    need update-desktop-database desktop-file-utils
    # A data folder of our own in front of the system's, as a user's ~/.local/share would be.
    data=$scratch/data
    mkdir -p "$data/mime/packages" "$data/applications"
    cp "$usr/share/mime/packages/$id.xml" "$data/mime/packages/"
    cp "$usr/share/applications/$id.desktop" "$data/applications/"
    update-mime-database "$data/mime"
    update-desktop-database "$data/applications"
    type=$(sed -n 's|.*<mime-type type="\([^"]*\)".*|\1|p' "$data/mime/packages/$id.xml")
    grep -qx "MimeType=$type;" "$data/applications/$id.desktop" || fail "the desktop entry does not open $type"
    grep -qx 'Exec=tolvar %f' "$data/applications/$id.desktop" || fail "the desktop entry's Exec takes no file"
    # No desktop session: xdg-mime asks the shared-mime-info database, as file managers do.
    query() {
        env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION \
            -u GNOME_DESKTOP_SESSION_ID XDG_DATA_HOME="$data" XDG_DATA_DIRS=/usr/share xdg-mime query "$@"
    }
    for ex in "$usr"/share/doc/tolvar/examples/*.json; do
        got=$(query filetype "$ex")
        [ "$got" = "$type" ] || fail "xdg-mime says $ex is '$got', not $type"
    done
    # Written by other hands: no space after the colon, the key further down. Other JSON stays JSON.
    printf '{\n    "version": 1,\n    "format":"tolvar-profile"\n}\n' >"$scratch/compact.json"
    printf '{"format": "something-else", "tolvar-profile": true}\n' >"$scratch/other.json"
    for case in "compact.json $type" "other.json application/json"; do
        set -- $case
        got=$(query filetype "$scratch/$1")
        [ "$got" = "$2" ] || fail "xdg-mime says $1 is '$got', not $2"
    done
    got=$(query default "$type")
    [ "$got" = "$id.desktop" ] || fail "xdg-mime opens $type with '$got', not $id.desktop"
    ;;
metainfo)
    need appstreamcli appstream
    appstreamcli validate --no-net --strict --pedantic --explain "$usr/share/metainfo/$id.metainfo.xml" ||
        fail "appstreamcli validate"
    ;;
manpages)
    need groff groff-base
    need lexgrog man-db
    for page in "$usr"/share/man/man1/*.1; do
        name=$(basename "$page" .1)
        warnings=$(cat "$page" | groff -man -ww -z -Tutf8 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
        # whatis and apropos find the page by what lexgrog reads from its NAME section.
        lexgrog "$page" | grep -qF ": \"$name - " || fail "$page: NAME section does not read '$name - ...'"
        grep -q "^\.TH .*\"tolvar $version\"" "$page" || fail "$page: not marked as version $version"
        # The pages name each other, and every installed file they send the reader to exists.
        see_also=$(cat "$page" | sed -n '/^\.SH SEE ALSO/,/^\.SH/p')
        for other in "$usr"/bin/*; do
            o=$(basename "$other")
            [ "$o" = "$name" ] && continue
            grep -qF ".BR ${o//-/'\-'} (1)" <<<"$see_also" || fail "$page: SEE ALSO does not name $o(1)"
        done
        # The package compresses the documents; the install leaves them as they are.
        for path in $(grep -o '/usr/share/doc/[^ ]*' "$page"); do
            [ -e "$stage${path%.gz}" ] || fail "$page names $path, which is not installed"
        done
    done
    ;;
debian)
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    need dpkg-parsechangelog dpkg-dev
    # A changelog entry dpkg cannot read stops the package build.
    dpkg-parsechangelog -l "$src/debian/changelog" -S Version >/dev/null 2>"$scratch/parse.err" &&
        [ ! -s "$scratch/parse.err" ] || fail "dpkg-parsechangelog: $(cat "$scratch/parse.err")"
    long=$(awk '/^  / && length > 80' "$src/debian/changelog")
    [ -z "$long" ] || fail "changelog lines over 80 characters: $long"
    # Without a CJK font every label of the window is an empty box.
    grep -q '^Depends: fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei,$' "$src/debian/control" ||
        fail "debian/control: tolvar does not depend on one of the CJK fonts"
    copyright=$src/debian/copyright
    for licence in $(sed -n 's/^License: \(.*\)/\1/p' "$copyright" | sort -u); do
        sed -n "/^License: $licence\$/,/^\$/p" "$copyright" | grep -q '^ Permission is hereby granted' ||
            fail "debian/copyright names licence $licence without its text"
    done
    ;;
completion)
    script=$usr/share/bash-completion/completions/tolvarctl
    [ -f "$script" ] || fail "$script missing"
    mkdir "$scratch/profiles" && cd "$scratch"
    touch good.json notes.txt profiles/old.json
    # A pseudo-terminal to be offered as a port: the simulator prints the one it serves.
    coproc SIM { exec "$usr/bin/tolvar-sim" --until-stdin-closes 2>/dev/null; }
    read -r pty <&"${SIM[0]}"
    # candidates WORD...: what tolvarctl WORD...<TAB> offers for the last word, sorted, on one line.
    candidates() {
        bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tolvarctl
                 if ((${#COMPREPLY[@]})); then printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "; fi' \
            _ "$script" tolvarctl "$@"
    }
    expect() {
        local want=$1
        shift
        local got
        got=$(candidates "$@")
        [ "$got" = "$want" ] || fail "tolvarctl $*<TAB> offered '$got', not '$want'"
    }
    expect "btr find help ports read show station verify write " ""
    expect "verify " "v"
    expect "--help --version " "-"
    expect "--color --help --json --output --quiet --version -o -q " read -
    expect "--color --dry-run --help --json --quiet --timeout --verify --version -q " write good.json -
    expect "--color --help --json --quiet --timeout --version " verify --
    expect "- --color --help --quiet --version -q " show -
    expect "--bitrate --color --help --json --quiet --sample-point --sjw --version " btr --
    expect "--color --help --json --quiet --version --watch -q " ports -
    expect "--adapters --assign --color --count --help --log --probe-interval --quiet --state --timeout --version -q " station -
    expect "can.tx_id= " station --assign ""
    expect "read " help re
    expect "- good.json profiles " write ""
    expect "good.json " show g
    expect "profiles/old.json " verify profiles/
    expect "good.json profiles " read -o ""
    expect "good.json profiles " read --json --output ""
    expect "" ports ""
    expect "" show good.json ""
    expect "" unknown ""
    # Where a PORT goes, the simulator's pseudo-terminal is offered (/dev/pts/1 also finds /dev/pts/10).
    offers_port() {
        local got
        got=$(candidates "$@")
        [[ " $got" == *" $pty "* ]] || fail "tolvarctl $*<TAB> offered '$got', not $pty"
    }
    offers_port read "$pty"
    offers_port write good.json "$pty"
    offers_port write good.json /dev/null "$pty"
    offers_port read -o x.json "$pty"
    offers_port find --json "$pty"
    offers_port station --log line.jsonl --assign can.tx_id=0x100 good.json "$pty"
    expect "" read "$pty" "$pty"
    # Ports, and never the pseudo-terminal multiplexer.
    offers_port read /dev/
    got=$(candidates read /dev/)
    for dev in $got; do
        [[ $dev =~ ^/dev/(tty(S|USB|ACM)[0-9]+|serial/by-(id|path)/.+|pts/[0-9]+)$ ]] || fail "read /dev/<TAB> offers $dev"
    done
    eval "exec ${SIM[1]}>&-"
    wait "$SIM_PID" 2>/dev/null || true
    ;;
*)
    fail "unknown check $what"
    ;;
esac
echo "ok: $what"
