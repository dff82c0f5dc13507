#!/usr/bin/env bash
# Checks the completion script the build makes from completion/sqrp.bash.in:
# runs _sqrp on command lines as bash splits them while completing, in a
# folder of sample files, and compares the replies.
# Usage: completion_test.sh BUILD_DIR
set -u

build_dir=${1:?usage: completion_test.sh BUILD_DIR}
script=$build_dir/completion/sqrp.bash
[ -f "$script" ] || { echo "no $script" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Songs in several cases, tables in two, disk images, files that are
# neither, and directories, one of them named like a song.
touch song.seq SONG2.SEQ Mixed.Seq "my song.SEQ" gm.tbl U220.TBL \
      notes.txt other.rcp readme file.SEQ.bak GAME.D88 disk.hdm
mkdir -p sub/deeper out seqdir.SEQ
touch sub/inner.SEQ sub/x.tbl sub/y.txt

failures=0

# check DESCRIPTION EXPECTED CWORD WORD...
# EXPECTED holds the replies one a line, in any order ("" for none).
check() {
    local description=$1 expected=$2 cword=$3
    shift 3
    local actual
    actual=$(bash -c '
        script=$1 breaks=$2 cword=$3
        shift 3
        [ -n "$breaks" ] && COMP_WORDBREAKS=$breaks
        source "$script"
        COMP_WORDS=("$@")
        COMP_CWORD=$cword
        _sqrp
        [ ${#COMPREPLY[@]} -gt 0 ] && printf "%s\n" "${COMPREPLY[@]}"
        exit 0
    ' _ "$script" "${BREAKS:-}" "$cword" "$@" 2>&1 | LC_ALL=C sort)
    expected=$(printf '%s' "$expected" | sed '/^$/d' | LC_ALL=C sort)
    if [ "$actual" != "$expected" ]; then
        failures=$((failures + 1))
        printf 'FAIL: %s\n  words: %s\n  expected:\n%s\n  got:\n%s\n' "$description" "$*" \
            "$(printf '%s\n' "$expected" | sed 's/^/    /')" "$(printf '%s\n' "$actual" | sed 's/^/    /')"
    else
        printf 'ok: %s\n' "$description"
    fi
}

# Directories without their slash: bash completes with -o filenames, and
# readline marks a directory with "/" itself, on the line and in a list.
dirs='out
seqdir.SEQ
sub'
# Songs, and disk images, whose songs a name may also reach.
songs='song.seq
SONG2.SEQ
Mixed.Seq
my song.SEQ
GAME.D88
disk.hdm'
tables='gm.tbl
U220.TBL'

# Registration.
registered=$(bash -c 'source "$1"; complete -p sqrp' _ "$script" 2>&1)
if [ "$registered" = "complete -F _sqrp sqrp" ]; then
    echo "ok: sourcing registers _sqrp for sqrp"
else
    failures=$((failures + 1))
    echo "FAIL: sourcing registers _sqrp for sqrp; got: $registered"
fi

# Names: songs in any case and directories, nothing else.
check "an empty word offers songs and directories" "$songs
$dirs" 1 sqrp ""
check "a prefix narrows the songs, with its case" "SONG2.SEQ" 1 sqrp S
check "a prefix matches directories too" "seqdir.SEQ
song.seq
sub" 1 sqrp s
check "names inside a directory" "sub/deeper
sub/inner.SEQ" 1 sqrp sub/
check "the second name is a song name too" "$songs
$dirs" 2 sqrp song.seq ""
check "after an option without a value, names again" "$songs
$dirs" 2 sqrp -x ""
check "a song name beginning with the word, blank included" "my song.SEQ" 1 sqrp my

# Rhythm table after -f.
check "-f offers tables and directories" "$tables
$dirs" 2 sqrp -f ""
check "-F as well" "gm.tbl" 2 sqrp -F g
check "options between -f and its name" "$tables
$dirs" 3 sqrp -f -b ""
check "tables inside a directory after -f" "sub/deeper
sub/x.tbl" 2 sqrp -f sub/
check "the word after the table name is a song again" "$songs
$dirs" 3 sqrp -f gm.tbl ""
check "-fNAME attached" "-fgm.tbl" 1 sqrp -fg

# Program tables after -pN= and -pN_M=; bash splits the word at "=".
check "-p1= offers tables and directories" "$tables
$dirs" 3 sqrp -p1 = ""
check "-p1_6= with a prefix" "U220.TBL" 3 sqrp -p1_6 = U
check "-P2_3= inside a directory" "sub/deeper
sub/x.tbl" 3 sqrp -P2_3 = sub/
BREAKS=$' \t\n' check "-pN= as one word, = not a word break" "-p7_8=gm.tbl" 1 sqrp -p7_8=g
check "-pN gets its =" "-p12=" 1 sqrp -p12
check "-p with no track number offers nothing" "" 3 sqrp -px = ""
check "a table word done, names again" "$songs
$dirs" 4 sqrp -p1 = gm.tbl ""

# Output directory after -o, attached.
check "-o offers directories only" "-oout/
-oseqdir.SEQ/
-osub/" 1 sqrp -o
check "-O with a prefix" "-Oseqdir.SEQ/
-Osub/" 1 sqrp -Os
check "-o inside a directory" "-osub/deeper/" 1 sqrp -osub/

# Options.
check "a lone hyphen offers every option" "-b
-c
-d
-f
-m
-n
-o
-p
-t
-x
--batch
--jobs=
--dry-run
--smf
--log=
--update
--list
--lang=en
--lang=ja
--help
--version" 1 sqrp -
check "two hyphens offer the long options" "--batch
--jobs=
--dry-run
--smf
--log=
--update
--list
--lang=en
--lang=ja
--help
--version" 1 sqrp --
check "--d completes to --dry-run" "--dry-run" 1 sqrp --d
check "--lang offers both languages" "--lang=en
--lang=ja" 1 sqrp --lang
check "--lang= offers the languages after the =" "en
ja" 3 sqrp --lang = ""
check "--lang=e" "en" 3 sqrp --lang = e
check "--jobs= wants a number, no names" "" 3 sqrp --jobs = ""
check "options after a song name" "--help" 2 sqrp song.seq --he
check "--log= completes any file after the =" "notes.txt" 3 sqrp --log = no
check "--u completes to --update" "--update" 1 sqrp --u
check "disk images are names too" "GAME.D88" 1 sqrp G
# Every kind of image of the reader's table, in any case, nothing else.
touch out/HDD.HDI out/y.nhd out/GAME.NFD out/x.Dim out/disk.img out/a.fdi out/note.txt
check "images of every kind of the table" "out/GAME.NFD
out/HDD.HDI
out/a.fdi
out/disk.img
out/x.Dim
out/y.nhd" 1 sqrp out/

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all completion checks passed"
