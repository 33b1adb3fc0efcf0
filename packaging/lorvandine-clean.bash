# Bash completion for lorvandine-clean: its options, the names of encodings, files for the
# options that take a file and for the input, and folders for --temp-dir.

_lorvandine_clean()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    local previous=
    ((COMP_CWORD > 0)) && previous=${COMP_WORDS[COMP_CWORD - 1]}
    local options='--excludes --duplicates --min-max-words --max-characters --shuffle --do-all
        --exclude-list --min-word --max-word --max-chars --config --encoding
        --memory --temp-dir -o --output --seed --progress -h --help --version'
    local encodings='cp1251 utf-8 utf-16'

    # "--encoding=utf" arrives as the words "--encoding", "=" and "utf".
    if [[ $current == = ]]; then
        current=
    elif [[ $previous == = ]] && ((COMP_CWORD > 1)); then
        previous=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    case $previous in
    --encoding)
        mapfile -t COMPREPLY < <(compgen -W "$encodings" -- "$current")
        return
        ;;
    --exclude-list | --config | -o | --output)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
        return
        ;;
    --temp-dir)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$current")
        return
        ;;
    --min-word | --max-word | --max-chars | --seed | --memory)
        # A number or a size: nothing to offer.
        COMPREPLY=()
        return
        ;;
    esac

    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$current")
    fi
}

complete -F _lorvandine_clean lorvandine-clean
