#!/usr/bin/env bash
# Builds the Debian package and checks it as installed: with apt-get when root (as in CI), else
# unpacked into a throw-away root. Checks the version, the desktop entry, the AppStream file, the
# icons, the usage page the installed program finds, and that the program starts its browser.
set -euo pipefail
cd "$(dirname "$0")/../.."

deb=$(bash scripts/package.sh | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
installed_here=0
cleanup() {
    if [ -n "${program_pid:-}" ]; then
        kill -- "-$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    if ((installed_here)); then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quorvane >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" -eq 0 ] && [ -z "${QUORVANE_PACKAGE_UNPACK:-}" ]; then
    dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep 'install ok installed' >/dev/null || installed_here=1
    echo "package: installing $deb with apt-get"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb" >/dev/null
    root=
else
    echo "package: unpacking $deb into $work/root"
    dpkg -x "$deb" "$work/root"
    root=$work/root
fi
program=$root/usr/bin/quorvane

passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "package: ok      $name"
    else
        failed=$((failed + 1))
        echo "package: FAILED  $name"
    fi
}

# The package's version is the program's with the Debian release it was built for: 0.1.0+deb13.
version_names_the_program_and_the_release() {
    local release
    release=$(. /etc/os-release && echo "$VERSION_ID")
    [ "$("$program" --version)" = "quorvane ${version%+deb*}" ] && [ "$version" = "${version%+deb*}+deb$release" ] &&
        [ "$(basename "$deb")" = "quorvane_${version}_amd64.deb" ]
}

usage_page_is_found_in_the_data_folder() {
    local page
    page=$("$program" --usage-page) && [ "$page" = "$root/usr/share/quorvane/usage.html" ] && [ -s "$page" ] &&
        LC_ALL=C "$program" --help | grep -xF "Usage page: $page" >/dev/null
}

# English unless the messages' locale is Chinese, whichever the caller's locale; the same path.
help_speaks_the_locales_language() {
    local page english chinese
    page=$(LANG=zh_CN.UTF-8 "$program" --usage-page) || return 1
    english=$(env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 "$program" --help) || return 1
    chinese=$(env -u LC_ALL -u LC_MESSAGES LANG=zh_CN.UTF-8 "$program" --help) || return 1
    grep -qxF "Usage page: $page" <<<"$english" && ! grep -q '使用说明' <<<"$english" &&
        grep -qxF "使用说明：$page" <<<"$chinese" && ! grep -q 'Usage page' <<<"$chinese" &&
        [ "$(LC_ALL=zh_TW.UTF-8 LANG=C "$program" -h)" = "$chinese" ] &&
        [ "$(LC_ALL=C LANG=zh_CN.UTF-8 "$program" -h)" = "$english" ]
}

desktop_entry_validates() {
    local entry=$root/usr/share/applications/quorvane.desktop
    desktop-file-validate "$entry" && grep -qx 'Categories=Network;' "$entry" &&
        grep -q '^Name\[zh_CN\]=' "$entry" && grep -qx 'Exec=quorvane' "$entry"
}

metainfo_validates() {
    local files=("$root"/usr/share/metainfo/*.metainfo.xml)
    [ -f "${files[0]}" ] && appstreamcli validate --no-net "${files[@]}" >/dev/null
}

# Width and height from the PNG header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

icons_are_in_every_theme_size() {
    local size icons=$root/usr/share/icons/hicolor
    [ -s "$icons/scalable/apps/quorvane.svg" ] || return 1
    for size in 16 22 24 32 48 64 128 256; do
        [ "$(png_size "$icons/${size}x${size}/apps/quorvane.png")" = "${size}x${size}" ] || return 1
    done
}

dependencies_come_from_the_shared_libraries() {
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *libqt6webenginewidgets6* && $depends == *libcurl4* && $depends == *qt6-qpa-plugins* &&
        $depends == *qt6-wayland* ]] || return 1
    # The browser helper needs the very engine it was built with: the one installed here.
    local abi
    abi=$(dpkg-query -W -f='${Provides}' libqt6webenginecore6 | grep -oE 'qt6-webengine(-private)?-abi \(= [^)]+\)')
    [ -n "$abi" ] && [[ $depends == *"$abi"* ]]
}

# Started offscreen against a closed local port, the program must bring up its login process (from
# the libexec folder) and that process's browser, whose processes are the browser helper installed
# beside it, and print nothing of the browser's context dump.
program_starts_its_browser_quietly() {
    local log=$work/start.log
    # Every host at the closed port (the program refuses a mix of real hosts and this machine's).
    QT_QPA_PLATFORM=offscreen QUORVANE_LOGIN_URL=http://127.0.0.1:1/ QUORVANE_TRIAL_HOST=127.0.0.1:1 \
        QUORVANE_TOKEN_HOST=127.0.0.1:1 QUORVANE_MOBILE_DETAIL_HOST=127.0.0.1:1 QUORVANE_COOKIE_DOMAIN=127.0.0.1 \
        setsid "$program" >"$log" 2>&1 &
    program_pid=$!
    local i started=0
    for ((i = 0; i < 600; i++)); do
        if pgrep -s "$program_pid" -f "^$root/usr/libexec/quorvane/quorvane-browser --type=" >/dev/null; then
            started=1
            break
        fi
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -- "-$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    if ((!started)); then
        cat "$log"
        return 1
    fi
    ! grep -q 'qt.webenginecontext' "$log"
}

# Debian's own checker finds nothing to say above its informational level.
lintian_finds_no_error_or_warning() {
    local report
    report=$(lintian --no-tag-display-limit "$deb" 2>&1) || true
    if grep -qE '^[EW]: ' <<<"$report"; then
        grep -E '^[EW]: ' <<<"$report"
        return 1
    fi
}

manual_page_and_documents_are_installed() {
    local doc=$root/usr/share/doc/quorvane
    gzip -t "$root/usr/share/man/man1/quorvane.1.gz" && gzip -t "$doc/changelog.gz" &&
        grep -q '^License: GPL-3+' "$doc/copyright"
}

# The Chinese page beside the English one, with the same sections, options and variables, shown
# by man without a warning (groff says when it cannot break or adjust a line).
chinese_manual_page_matches_the_english_one() {
    local man=$root/usr/share/man english=$root/usr/share/man/man1/quorvane.1.gz
    local chinese=$root/usr/share/man/zh_CN/man1/quorvane.1.gz
    gzip -t "$chinese" || return 1
    # The options, variables and files each page names, in order.
    names() { zcat "$1" | grep -oE '\\-\\-[a-z][a-z\\-]*|QUORVANE_[A-Z_]+|LC_[A-Z]+|/run/user/<uid>/[a-z.\\-]+|~/[a-z./\\-]+' | tr '\n' ' '; }
    [ "$(names "$chinese")" = "$(names "$english")" ] || { diff <(names "$english" | tr ' ' '\n') <(names "$chinese" | tr ' ' '\n'); return 1; }
    [ "$(zcat "$chinese" | grep -c '^\.SH')" = "$(zcat "$english" | grep -c '^\.SH')" ] || return 1
    # man, col and lexgrog read the page in the caller's locale: under C they drop every Chinese byte.
    local -x LC_ALL=C.UTF-8 MANWIDTH=80
    local warnings
    warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$chinese" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; return 1; }
    # grep reads to the end (no -q): under pipefail, a writer cut off early would fail the pipe.
    man -E UTF-8 -l "$chinese" 2>/dev/null | col -b | grep '^名称' >/dev/null ||
        { echo "package: the Chinese page shows no 名称 section"; return 1; }
    local description
    description=$(lexgrog "$chinese" 2>&1)
    [ "$description" = "$chinese: \"quorvane - 申请电商平台试用中心的免费试用商品\"" ] ||
        { echo "package: lexgrog reads $description"; return 1; }
    [ "$(MANPATH=$man man -L zh_CN -w quorvane)" = "$chinese" ] &&
        [ "$(MANPATH=$man man -L en -w quorvane)" = "$english" ]
}

check "lintian finds no error or warning" lintian_finds_no_error_or_warning
check "the manual page, changelog and copyright are installed" manual_page_and_documents_are_installed
check "the version is the program's and names the release" version_names_the_program_and_the_release
check "the Chinese manual page is installed and matches the English one" chinese_manual_page_matches_the_english_one
check "the installed program finds its usage page" usage_page_is_found_in_the_data_folder
check "--help speaks Chinese under a Chinese locale and English otherwise" help_speaks_the_locales_language
check "the desktop entry validates" desktop_entry_validates
check "the AppStream metainfo validates" metainfo_validates
check "the icon comes as SVG and in every theme size" icons_are_in_every_theme_size
check "the dependencies come from the shared libraries" dependencies_come_from_the_shared_libraries
login_window_is_in_the_libexec_folder() {
    [ -x "$root/usr/libexec/quorvane/quorvane-login" ] && [ ! -e "$root/usr/bin/quorvane-login" ] &&
        [ -x "$root/usr/libexec/quorvane/quorvane-browser" ] && [ ! -e "$root/usr/bin/quorvane-browser" ]
}

check "the login window's program and its browser helper are in the libexec folder" login_window_is_in_the_libexec_folder
check "the program starts its browser without the context dump" program_starts_its_browser_quietly

echo "package: $passed passed, $failed failed"
((failed == 0))
