# bash completion for sqrp                                 -*- shell-script -*-
#
# Completes the options, song files (*.SEQ in any case), PC-98 disk images
# and directories as names, rhythm and program tables (*.tbl in any case)
# after -f and after the "=" of -pN=... and -pN_M=..., directories after -o
# (attached: -oDIR), and any file after --log=.

_sqrp_options='-b -c -d -f -m -n -o -p -t -x --batch --jobs= --dry-run --smf --log= --update --list --lang=en --lang=ja --help --version'
_sqrp_names='seq hdm tfd xdf dup 2hd d88 d98 88d fdi'

# Puts into _sqrp_words the words of the command line up to the one being
# completed, with the pieces that bash splits off at "=" and ":" joined again
# ("-p1", "=", "u2" gives "-p1=u2"); the last of them is the word completed.
_sqrp_join_words() {
    local i w
    _sqrp_words=()
    for ((i = 0; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if ((i > 1 && ${#_sqrp_words[@]} > 1)) &&
            { [[ $w =~ ^[=:]+$ ]] || [[ ${_sqrp_words[-1]} =~ [=:]$ ]]; }; then
            _sqrp_words[-1]+=$w
        else
            _sqrp_words+=("$w")
        fi
    done
}

# Adds to COMPREPLY the directories and the files with one of the
# extensions $3 (a list, any case; "*": any file) whose names begin with $2,
# each with $1 in front; directories end in "/".
_sqrp_add_names() {
    local prefix=$1 path=$2 exts=$3 name ext
    local IFS=$'\n'
    for name in $(compgen -d -- "$path"); do
        COMPREPLY+=("$prefix${name%/}/")
    done
    # Let bash quote the names it inserts.
    compopt -o filenames 2>/dev/null
    [[ -n $exts ]] || return 0
    for name in $(compgen -f -- "$path"); do
        [[ -d $name ]] && continue
        if [[ $exts == "*" ]]; then
            COMPREPLY+=("$prefix$name")
            continue
        fi
        IFS=' '
        for ext in $exts; do
            if [[ ${name,,} == *."$ext" ]]; then
                COMPREPLY+=("$prefix$name")
                break
            fi
        done
        IFS=$'\n'
    done
}

_sqrp() {
    local cur word pending=0 i
    local -a _sqrp_words
    COMPREPLY=()
    _sqrp_join_words
    cur=${_sqrp_words[-1]}

    # -f takes the next word that is not an option as the rhythm table.
    for ((i = 1; i < ${#_sqrp_words[@]} - 1; i++)); do
        word=${_sqrp_words[i]}
        case $word in
            -[fF]) pending=1 ;;
            -*) ;;
            *) pending=0 ;;
        esac
    done

    if ((pending)) && [[ $cur != -* ]]; then
        _sqrp_add_names "" "$cur" tbl
    else
        case $cur in
            -[oO]*)
                _sqrp_add_names "${cur:0:2}" "${cur:2}" ""
                ;;
            -[fF]?*)
                _sqrp_add_names "${cur:0:2}" "${cur:2}" tbl
                ;;
            -[pP]*=*)
                if [[ $cur =~ ^-[pP][0-9]+(_[0-9]+)?= ]]; then
                    _sqrp_add_names "${BASH_REMATCH[0]}" "${cur#"${BASH_REMATCH[0]}"}" tbl
                fi
                ;;
            -[pP][0-9]*)
                [[ $cur =~ ^-[pP][0-9]+(_[0-9]+)?$ ]] && COMPREPLY=("$cur=")
                ;;
            --jobs=*) ;;
            --log=*)
                _sqrp_add_names "--log=" "${cur#--log=}" "*"
                ;;
            -*)
                local IFS=$'\n'
                COMPREPLY=($(compgen -W "${_sqrp_options// /$'\n'}" -- "$cur"))
                ;;
            *)
                _sqrp_add_names "" "$cur" "$_sqrp_names"
                ;;
        esac
    fi

    # bash replaces only the text after the last "=" or ":" of the word, so the
    # replies must not repeat what comes before it.
    local head=${cur%"${cur##*[=:]}"}
    if [[ -n $head ]]; then
        local c=${head: -1}
        if [[ $COMP_WORDBREAKS == *"$c"* ]]; then
            for i in "${!COMPREPLY[@]}"; do
                COMPREPLY[i]=${COMPREPLY[i]#"$head"}
            done
        fi
    fi

    # Let the user go on typing after a directory or an unfinished word.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == */ || ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _sqrp sqrp
