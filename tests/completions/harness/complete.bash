# Prints what bash's programmable completion offers for a command line with the cursor at its end,
# one candidate per line, after loading bash-completion and the completion script.
# Usage: bash --norc --noprofile complete.bash SCRIPT LINE
source /usr/share/bash-completion/bash_completion
source "$1"
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
# The function that `complete -F` registered for the command.
registration=$(complete -p "${COMP_WORDS[0]}") || exit 3
function=${registration#*-F }
function=${function%% *}
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
