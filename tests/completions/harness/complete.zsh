# Prints what zsh's completion system offers for a command line with the cursor at its end, one
# candidate per line as "word<TAB>description": an interactive zsh on a pseudo-terminal loads the
# script (complete_setup.zsh), then gets the line and a Tab typed.
# Usage: zsh -f complete.zsh SCRIPT LINE COMPDUMP   (COMPDUMP: a file compinit may write and reuse)
zmodload zsh/zpty || exit 3
export COMPLETE_SCRIPT=$1 COMPLETE_DUMP=$3
zpty shell zsh -f -i
zpty -w shell "source ${(q)${0:A:h}}/complete_setup.zsh"
zpty -r shell output '*<ready>*' || exit 4
zpty -n -w shell "$2"$'\t'
output=
zpty -r shell output '*<end>*' || exit 5
local hit word shown
for hit in ${(f)"$(print -r -- ${output//$'\r'/} | grep -ao '<hit>.*<shown>.*')"}; do
    word=${${hit#<hit>}%%<shown>*}
    shown=${hit#*<shown>}
    [[ $shown == *' -- '* ]] && shown=${shown#* -- } || shown=
    print -r -- "$word"$'\t'"$shown"
done
