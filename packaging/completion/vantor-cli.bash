# bash completion for vantor-cli                                       -*- shell-script -*-
#
# Commands and their words (flash|eeprom, the fuses and image sub-commands), options, file names,
# chip names after --device (from `vantor-cli devices --names`), ports after --port (the first
# column of `vantor-cli ports`, and sim:CHIP for the simulated board), --lang and --format values.
# The lists come from the program being completed, so they match its version.

# The options of vantor-cli; those in the first line take a value.
_vantor_cli_value_options="--port --baud-code --device --project --record --lang --format --since --serial"
_vantor_cli_options="$_vantor_cli_value_options --yes --no --force --no-verify --repeat --repeat=auto -v -vv --verbose -q --quiet --help --version"
_vantor_cli_commands="signature erase blank-check program verify read fuses calibration info update-firmware
autoprogram image devices ports records"

# Runs the program named on the command line being completed.
_vantor_cli_run() {
    local program=${COMP_WORDS[0]}
    [[ $program == "~"* ]] && program=$HOME${program#"~"}
    "$program" "$@" 2>/dev/null </dev/null
}

# Every name --device takes; a program without `devices --names` gives its table's name column.
_vantor_cli_chips() {
    local names
    names=$(_vantor_cli_run devices --names) || names=
    if [[ -z $names ]]; then
        names=$(_vantor_cli_run devices | awk 'NR > 1 { print $2 }')
    fi
    printf '%s\n' "$names"
}

_vantor_cli() {
    local cur prev words cword split
    _init_completion -s -n : || return

    # The words before the cursor that are not options or option values: the command and its
    # arguments.
    local -a args=()
    local i word options_end=
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -n $options_end ]]; then
            args+=("$word")
            continue
        fi
        case $word in
            --) options_end=1 ;;
            -) args+=("$word") ;;
            --*=*) ;;
            --port | --baud-code | --device | --project | --record | --lang | --format | --since | --serial) ((i++)) ;;
            -autoprogram | -quietautoprogram) args+=("$word") ;;
            -*) ;;
            *) args+=("$word") ;;
        esac
    done

    local IFS=$'\n'
    case $prev in
        --port)
            if [[ $cur == sim:* ]]; then
                local chip
                COMPREPLY=()
                while read -r chip; do
                    [[ -n $chip && sim:$chip == "$cur"* ]] && COMPREPLY+=("sim:$chip")
                done < <(_vantor_cli_chips)
            else
                COMPREPLY=($(compgen -W "$(_vantor_cli_run ports | awk -F '\t' '$1 ~ /^\// { print $1 }'; echo sim:)" -- "$cur"))
                [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == sim: ]] && compopt -o nospace
                [[ $cur == /* || $cur == .* ]] && _filedir
            fi
            __ltrim_colon_completions "$cur"
            return
            ;;
        --baud-code)
            COMPREPLY=($(compgen -W $'0\n1\n2\n3\n4' -- "$cur"))
            return
            ;;
        --device)
            COMPREPLY=($(compgen -W "$(_vantor_cli_chips)" -- "$cur"))
            return
            ;;
        --project)
            _filedir '@(vn2|vantor)'
            return
            ;;
        --record)
            _filedir
            return
            ;;
        --lang)
            COMPREPLY=($(compgen -W $'en\nru' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W $'hex\neep\nsrec\nelf\nbin' -- "$cur"))
            return
            ;;
    esac
    [[ $split == true ]] && return

    local command=${args[0]-} n=${#args[@]}
    # The words that may follow, by command and position; "FILE" stands for file names.
    local next=
    case $command in
        "") next="$_vantor_cli_commands PROJECT" ;;
        program | verify | read)
            case $n in
                1) next="flash eeprom" ;;
                2) next="FILE -" ;;
            esac
            ;;
        fuses)
            if ((n == 1)); then
                next="read program verify write"
            elif ((n == 2)) && [[ ${args[1]} == write ]]; then
                next="low high ext lock"
            fi
            ;;
        image)
            case $n in
                1) next="info convert" ;;
                2) next="FILE" ;;
                3) [[ ${args[1]} == convert ]] && next="FILE" ;;
            esac
            [[ $n -ge 3 ]] && next="$next --eeprom"
            ;;
        update-firmware) ((n == 1)) && next="FILE" ;;
        devices) next="--names" ;;
        ports) next="--probe" ;;
        records) next="--since --serial --failed --csv --summary" ;;
        *.vn2 | *.vantor) ((n == 1)) && next="-autoprogram -quietautoprogram" ;;
    esac

    local -a candidates=()
    IFS=$' \n'
    for word in $next; do
        [[ $word == FILE || $word == PROJECT ]] || candidates+=("$word")
    done
    # A word that starts with a dash: the options too, and no file names.
    if [[ $cur == -* ]]; then
        candidates+=($_vantor_cli_options)
        IFS=$'\n'
        COMPREPLY=($(compgen -W "${candidates[*]}" -- "$cur"))
        return
    fi
    IFS=$'\n'
    COMPREPLY=($(compgen -W "${candidates[*]}" -- "$cur"))
    if [[ " $next " == *" FILE "* ]]; then
        _filedir
    elif [[ " $next " == *" PROJECT "* ]]; then
        _filedir '@(vn2|vantor)'
    fi
} &&
    complete -F _vantor_cli vantor-cli

# ex: filetype=sh
