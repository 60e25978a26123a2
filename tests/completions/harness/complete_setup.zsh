# Sourced by the interactive zsh of complete.zsh: loads the completion system and the script under
# test, wraps compadd to print every match it adds with its display text, and ends the shell once
# the first completion is done.
stty -echo cols 1000
PS1= PROMPT= RPROMPT=
autoload -Uz compinit && compinit -C -d $COMPLETE_DUMP
source $COMPLETE_SCRIPT
compadd() {
    if (( ${@[(I)-O]} || ${@[(I)-A]} || ${@[(I)-D]} )); then builtin compadd "$@"; return; fi
    local -a hits shown
    local -i d=${@[(I)-d]} i
    (( d )) && shown=("${(@P)${@[d+1]}}")
    builtin compadd -O hits -D shown "$@"
    for (( i = 1; i <= $#hits; i++ )); do print -r -- "<hit>$hits[i]<shown>$shown[i]"; done
    builtin compadd "$@"
}
finish() {
    print -r -- "<end>"
    exit
}
comppostfuncs=(finish)
bindkey '^I' complete-word
print -r -- "<ready>"
