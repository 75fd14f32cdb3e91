#!/usr/bin/env bash
# The Debian package as a user gets it. One check per call:
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION CHECK
#
# build           makes the package from BUILD_DIR into BUILD_DIR/package-test
#                 (the other checks read that package)
# contents        its files, folders and modes are tests/package/expected_files.txt
# control         name, version, architecture, dependencies; the changelog's and
#                 the AppStream release's version are the project's
# desktop         the desktop entry and AppStream data pass their validators, and
#                 what they name (program, icon, desktop entry) is in the package
# manual-pages    each installed program has a manual page that man renders without
#                 a warning, listing exactly the commands the program's --help lists
# lintian         lintian finds no error and no warning
# unpacked        unpacked into a temporary root: telvora-db --help and
#                 create-phonebook work, and the menu entry's command, run by a user
#                 who may not write to the unpacked program folder, makes and opens
#                 an empty phone book in that user's data folder, and a second start
#                 keeps its contacts
set -euo pipefail

build_dir=$1
source_dir=$2
version=$3
check=$4

package_dir=$build_dir/package-test
expected_files=$source_dir/tests/package/expected_files.txt

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

the_package() {
  local debs=("$package_dir"/telvora_*.deb)
  [ -f "${debs[0]}" ] || fail "no package in $package_dir (the check 'build' makes it)"
  echo "${debs[0]}"
}

# A temporary folder that others may enter (the unprivileged user of
# 'unpacked' reads the unpacked programs), removed on exit.
scratch=
make_scratch() {
  scratch=$(mktemp -d)
  chmod 755 "$scratch"
  # (unpacked's program folder may have been made read-only)
  trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
}

# The package unpacked into $scratch/root.
unpack() {
  make_scratch
  dpkg-deb -x "$(the_package)" "$scratch/root"
}

# A key's value in a desktop entry (the first, unlocalised one).
desktop_key() {
  sed -n "s/^$2=//p" "$1" | head -n 1
}

check_build() {
  rm -rf "$package_dir"
  cpack -G DEB -B "$package_dir" --config "$build_dir/CPackConfig.cmake" >/dev/null
  echo "made $(the_package)"
}

check_contents() {
  local listed
  listed=$(dpkg-deb -c "$(the_package)" | awk '{print $1, $6}' | sort)
  if ! diff -u <(sort "$expected_files") <(echo "$listed"); then
    fail "the package's files differ from $expected_files (- expected, + in the package)"
  fi
}

check_control() {
  local deb
  deb=$(the_package)
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = telvora ] || fail "package name $(field Package)"
  [ "$(field Version)" = "$version" ] || fail "package version $(field Version), the project's is $version"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "architecture $(field Architecture) on a $(dpkg --print-architecture) machine"
  # dpkg-shlibdeps found the libraries the programs link.
  for library in libqt6widgets6 libqt6core6 libicu libphonenumber; do
    field Depends | grep -q "$library" || fail "Depends lacks $library: $(field Depends)"
  done
  { field Depends; field Recommends; } | grep -qw fonts-wine || fail "fonts-wine is neither in Depends nor Recommends"
  if dpkg-deb -I "$deb" control | grep -qi iaxmodem; then
    fail "iaxmodem is named in the control file"
  fi

  unpack
  local changelog_version release_version
  changelog_version=$(zcat "$scratch/root/usr/share/doc/telvora/changelog.gz" | sed -n '1s/^telvora (\([^)]*\)).*/\1/p')
  [ "$changelog_version" = "$version" ] || fail "the changelog's last entry is $changelog_version, the project is $version"
  release_version=$(grep -o '<release version="[^"]*"' "$scratch"/root/usr/share/metainfo/*.metainfo.xml |
    head -n 1 | sed 's/.*="\(.*\)"/\1/')
  [ "$release_version" = "$version" ] || fail "the AppStream data's newest release is $release_version, the project is $version"
}

check_desktop() {
  unpack
  local root=$scratch/root entry metainfo program icon launchable
  entry=$root/usr/share/applications/telvora.desktop
  metainfo=$(echo "$root"/usr/share/metainfo/*.metainfo.xml)
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refuses $metainfo"

  program=$(desktop_key "$entry" Exec | awk '{print $1}')
  [ -x "$root/usr/bin/$program" ] || fail "the desktop entry starts '$program', which the package does not install"
  icon=$(desktop_key "$entry" Icon)
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry's icon '$icon' is not installed"
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  [ -f "$root/usr/share/applications/$launchable" ] || fail "the AppStream data launches '$launchable', which is not installed"
}

# The commands a program's --help lists.
commands_in_help() {
  case $1 in
    telvora-db) "$2" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' ;;
    telvora-phone) "$2" --help | sed -n 's/^.*telvora-phone \([a-z][a-z-]*\).*/\1/p' ;;
  esac
}

# The commands a manual page's COMMANDS section describes: the first word
# of each .TP item's tag.
commands_in_manual_page() {
  zcat "$1" | awk '
    /^\.SH / { in_commands = ($2 == "COMMANDS") }
    in_commands && tag { gsub(/"/, ""); gsub(/\\-/, "-"); print $2; tag = 0; next }
    in_commands && /^\.TP/ { tag = 1 }'
}

check_manual_pages() {
  unpack
  local root=$scratch/root program page warnings
  for program in "$root"/usr/bin/*; do
    program=$(basename "$program")
    page=$root/usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || fail "$program has no manual page"
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $program(1): $warnings"
    if [ "$program" != telvora ]; then
      diff -u <(commands_in_help "$program" "$root/usr/bin/$program" | sort) \
        <(commands_in_manual_page "$page" | sort) ||
        fail "$program(1) does not describe the commands of '$program --help' (- help, + manual page)"
    fi
  done
}

check_lintian() {
  lintian --fail-on error,warning --display-info "$(the_package)" || fail "lintian"
}

# Runs the menu entry's command with the unpacked programs first on PATH, as
# a user who may not write to the unpacked program folder (as root: nobody,
# since root may write anywhere; otherwise the folder is made read-only),
# with the given home and data folder; prints its process id.
start_from_menu() {
  local home=$1 data_home=$2 command
  command=$(desktop_key "$scratch/root/usr/share/applications/telvora.desktop" Exec)
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  local as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  # $command is the entry's Exec line, words without quoting or field codes.
  # shellcheck disable=SC2086
  "${as_user[@]}" env -i PATH="$scratch/root/usr/bin:/usr/bin:/bin" HOME="$home" \
    ${data_home:+XDG_DATA_HOME="$data_home"} XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=offscreen TELVORA_LAB_LINES=1 $command >"$home/out.log" 2>&1 &
  echo $!
}

# Waits until the program holds `table` open (it opened its phone book),
# then ends it.
await_open_table_and_stop() {
  local pid=$1 table=$2 home=$3
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$home/out.log" >&2
      fail "telvora ended before opening $table"
    fi
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $table\$"; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
  kill "$pid"
  cat "$home/out.log" >&2
  fail "telvora did not open $table within 10 seconds"
}

check_unpacked() {
  unpack
  local bin=$scratch/root/usr/bin
  "$bin/telvora-db" --help | grep -q create-phonebook || fail "telvora-db --help does not list create-phonebook"

  mkdir "$scratch/made"
  "$bin/telvora-db" create-phonebook "$scratch/made" || fail "telvora-db create-phonebook"
  "$bin/telvora-db" verify "$scratch/made/PhoneBook" || fail "the phone book made by create-phonebook does not verify"
  [ "$("$bin/telvora-db" dump "$scratch/made/PhoneBook" | wc -l)" -eq 0 ] || fail "a new phone book holds records"

  [ "$(id -u)" -eq 0 ] || chmod -R a-w "$bin"

  # One user with XDG_DATA_HOME, another with the default under HOME.
  local first=$scratch/first second=$scratch/second pid
  mkdir "$first" "$second"
  pid=$(start_from_menu "$first" "$first/data")
  await_open_table_and_stop "$pid" "$first/data/telvora/PhoneBook.DAT" "$first"
  pid=$(start_from_menu "$second" "")
  await_open_table_and_stop "$pid" "$second/.local/share/telvora/PhoneBook.DAT" "$second"

  [ "$(stat -c %a "$first/data/telvora")" = 700 ] || fail "the data folder is open to other users"
  if ls "$bin"/PhoneBook* >/dev/null 2>&1; then
    fail "a table was made next to the program"
  fi
  "$bin/telvora-db" verify "$first/data/telvora/PhoneBook" || fail "the first start's phone book does not verify"

  # A second start opens the book as it is.
  echo '{"Name": "Sara", "Tel1": "0211234567"}' | "$bin/telvora-db" insert "$first/data/telvora/PhoneBook" - >/dev/null
  pid=$(start_from_menu "$first" "$first/data")
  await_open_table_and_stop "$pid" "$first/data/telvora/PhoneBook.DAT" "$first"
  "$bin/telvora-db" dump "$first/data/telvora/PhoneBook" | grep -q '"Sara"' || fail "a second start lost the contacts"
}

case $check in
  build) check_build ;;
  contents) check_contents ;;
  control) check_control ;;
  desktop) check_desktop ;;
  manual-pages) check_manual_pages ;;
  lintian) check_lintian ;;
  unpacked) check_unpacked ;;
  *) fail "unknown check '$check'" ;;
esac
