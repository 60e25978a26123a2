# Run as the rc file of an interactive elvish (on a pseudo-terminal, where the line editor and its
# completion module exist): evaluates the script in $E:VORQ_SCRIPT, calls the argument completer of
# the first word with the words in $E:VORQ_WORDS (one per line, the last one being completed) and
# writes one candidate per line, "word<TAB>display", to $E:VORQ_OUT, or "error: ..." on failure.
use str
try {
    eval (slurp < $E:VORQ_SCRIPT)
    var words = [(str:split "\n" $E:VORQ_WORDS)]
    for candidate [($edit:completion:arg-completer[$words[0]] $@words)] {
        if (==s (kind-of $candidate) string) {
            echo $candidate
        } else {
            echo $candidate[stem]"\t"(to-string $candidate[display])
        }
    } > $E:VORQ_OUT
} catch e {
    echo 'error: '(to-string $e[reason]) > $E:VORQ_OUT
}
exit 0
