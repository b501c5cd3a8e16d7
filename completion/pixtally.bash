# bash completion for pixtally
# shellcheck shell=bash
_pixtally() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The option list ends, as the parser has it, at "--", at a lone "-" or at
    # the first operand; what follows is never an option. (A word right
    # after -f is its file name, whatever it looks like.)
    local i word takes_name='' options_ended=''
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [ -n "$takes_name" ]; then
            takes_name=
        elif [[ $word =~ ^-[vVh]*f$ ]]; then
            takes_name=1
        elif [[ $word == -- || $word == - || $word != -* ]]; then
            [[ $word == "<" || ${COMP_WORDS[i - 1]} == "<" ]] && continue
            options_ended=1
            break
        fi
    done
    # A file name follows -f, alone or ending a cluster (-vf), a redirection
    # of standard input, and the end of the options. Any file may hold an
    # image; directories lead on to more.
    if [[ -n $options_ended || $prev =~ ^-[vVh]*f$ || $prev == "<" ]]; then
        local IFS=$'\n'
        # shellcheck disable=SC2207 # one name a line, IFS above
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return
    fi
    # Or it stands in the same word, after the f (-fx, -vfx), where the
    # shell cannot take it for a file name: it is read here as the shell
    # would read it, quotes and backslashes taken out.
    if [[ $cur =~ ^(-[vVh]*f)(.+)$ ]]; then
        local prefix=${BASH_REMATCH[1]} typed=${BASH_REMATCH[2]}
        local IFS=$'\n' i c quote='' path='' before='' name lead='' value='' rest
        for ((i = 0; i < ${#typed}; i++)); do
            c=${typed:i:1}
            if [ -n "$quote" ]; then
                if [ "$c" = "$quote" ]; then quote=''; else path+=$c; fi
            elif [ "$c" = '"' ] || [ "$c" = "'" ]; then
                quote=$c before=$path
            elif [ "$c" = '\' ]; then
                i=$((i + 1))
                path+=${typed:i:1}
            else
                path+=$c
            fi
        done
        COMPREPLY=()
        # After a quote left open, the shell completes the text that follows
        # the quote, and quotes and closes what it is given: the names, less
        # what stands before the quote.
        if [ -n "$quote" ]; then
            for name in $(compgen -f -- "$path"); do
                COMPREPLY+=("${name#"$before"}")
            done
            compopt -o filenames 2>/dev/null
            return
        fi
        # Else each name is quoted here as the shell would read it, a
        # directory with its slash and no blank after it, and a leading ~,
        # ~user or $variable left to the shell to expand, as in its own
        # completion of such paths.
        if [[ $path =~ ^(~[A-Za-z0-9._-]*|\$[A-Za-z_][A-Za-z0-9_]*|\$\{[A-Za-z_][A-Za-z0-9_]*\})(/.*)?$ ]]; then
            lead=${BASH_REMATCH[1]}
            case $lead in
            '~'*) eval "value=$lead" ;; # only a ~ and a user name, checked above
            *)
                name=${lead#\$} name=${name#\{} name=${name%\}}
                value=${!name-}
                ;;
            esac
        fi
        for name in $(compgen -f -- "$value${path#"$lead"}"); do
            rest=${name#"$value"}
            [[ -d $name ]] && rest+=/
            [ -z "$rest" ] || rest=$(printf '%q' "$rest")
            COMPREPLY+=("$prefix$lead$rest")
        done
        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        # shellcheck disable=SC2207 # options have no blanks
        COMPREPLY=($(compgen -W '-f -v -V -h' -- "$cur"))
    fi
}
complete -F _pixtally pixtally
