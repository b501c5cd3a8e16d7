# fish completion for pixtally: the options, and file names wherever -f
# takes one, alone (-f file) or in the same word (-ffile, -vffile).
#
# -f is not declared as taking an argument (-r): fish then reads -ffile as
# the option and its argument, and offers nothing for the argument. A word
# after it gets fish's own file names, and a name in the same word as the
# f is offered below, behind the option letters as typed.
complete -c pixtally -s f -d 'ppm-file to analyse'
complete -c pixtally -s v -d 'be even more verbose'
complete -c pixtally -s V -d 'print version and exit'
complete -c pixtally -s h -d 'this help'

function __pixtally_attached_names
    set -l token (commandline -ct)
    string match -qr -- '^-[vVh]*f' $token; or return
    set -l letters (string match -r -- '^-[vVh]*f' $token)
    set -l typed (string sub -s (math (string length -- $letters) + 1) -- $token)
    # The names fish gives a command it knows nothing of, which are the
    # files, a leading ~ kept.
    for name in (complete -C "__pixtally_no_such_command $typed")
        echo $letters$name
    end
end
complete -c pixtally -n 'string match -qr -- "^-[vVh]*f." (commandline -ct)' -f \
    -a '(__pixtally_attached_names)'
