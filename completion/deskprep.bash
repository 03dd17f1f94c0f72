# bash completion for deskprep, verifile and the tools around them
# (crclist, mkpackage, mkdisk, mkcrcfile). Installed in
# share/bash-completion/completions/ under each command's name, as bash
# loads it; it needs nothing but bash itself.

# The update keywords of deskprep; mkcrcfile also takes the installer names.
_deskprep_keywords="xxupdate auupdate vpupdate v_update 470instal"
_deskprep_installers="auinstal vpinstal v_instal"

# Sets COMPREPLY to the words of $1 that start with the word being completed.
_deskprep_words()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=($(compgen -W "$1" -- "$cur"))
}

# Sets COMPREPLY to the files whose extension matches the glob $1 ("[zZ]";
# any file when it is empty), and to directories, where such files may be.
_deskprep_files()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    if [ -n "$1" ]; then
        COMPREPLY=($(compgen -d -- "$cur"; compgen -f -X "!*.$1" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_deskprep_directories()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur"))
}

# The word before the one being completed: the option of --output=FILE,
# which bash splits at the "=".
_deskprep_previous()
{
    local at=$((COMP_CWORD - 1))
    if [ "$at" -gt 0 ] && [ "${COMP_WORDS[at]}" = "=" ]; then
        at=$((at - 1))
    fi
    if [ "$at" -ge 0 ]; then
        printf '%s' "${COMP_WORDS[at]}"
    fi
}

# plan and log stand in front of an install's command line; restore and
# status take one directory.
_deskprep()
{
    local first=1
    while [ "$first" -lt "$COMP_CWORD" ]; do
        case ${COMP_WORDS[first]} in
        plan | log) first=$((first + 1)) ;;
        *) break ;;
        esac
    done
    case $((COMP_CWORD - first)) in
    0)
        if [ "$first" = 1 ]; then
            _deskprep_words "? plan log restore status --version --help $_deskprep_keywords"
        else
            _deskprep_words "log $_deskprep_keywords"
        fi
        ;;
    1) _deskprep_directories ;;
    2)
        case ${COMP_WORDS[first]} in
        restore | status) COMPREPLY=() ;;
        *) _deskprep_directories ;;
        esac
        ;;
    *) COMPREPLY=() ;;
    esac
}

_deskprep_verifile()
{
    _deskprep_words "--help --version"
}

_deskprep_crclist()
{
    case ${COMP_WORDS[COMP_CWORD]} in
    -*) _deskprep_words "--help --version --" ;;
    *) _deskprep_files "" ;;
    esac
}

_deskprep_mkpackage()
{
    case $(_deskprep_previous) in
    -o | --output) _deskprep_files "[zZ]"; return ;;
    --stub) _deskprep_files ""; return ;;
    esac
    case ${COMP_WORDS[COMP_CWORD]} in
    -*) _deskprep_words "-o --output --dos --stub -q --quiet --help --version" ;;
    *) _deskprep_files "" ;;
    esac
}

_deskprep_mkdisk()
{
    case $(_deskprep_previous) in
    -o | --output) _deskprep_files "[iI][mM][gG]"; return ;;
    -L | --label) COMPREPLY=(); return ;;
    esac
    case ${COMP_WORDS[COMP_CWORD]} in
    -*) _deskprep_words "-o --output -L --label --help --version" ;;
    *) _deskprep_files "" ;;
    esac
}

# Options come before the product; the word after -o is the list's name.
_deskprep_mkcrcfile()
{
    local i=1
    while [ "$i" -lt "$COMP_CWORD" ]; do
        case ${COMP_WORDS[i]} in
        -o | --output) i=$((i + 2)) ;;
        -*) i=$((i + 1)) ;;
        *) break ;;
        esac
    done
    if [ "$i" -gt "$COMP_CWORD" ]; then
        _deskprep_files ""
    elif [ "$i" = "$COMP_CWORD" ]; then
        _deskprep_words "-o --output= --help --version $_deskprep_keywords $_deskprep_installers"
    else
        _deskprep_files ""
    fi
}

complete -F _deskprep deskprep
complete -F _deskprep_verifile verifile
complete -F _deskprep_crclist crclist
complete -F _deskprep_mkpackage mkpackage
complete -F _deskprep_mkdisk mkdisk
complete -F _deskprep_mkcrcfile mkcrcfile
