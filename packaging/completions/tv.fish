# fish completion for tv: the options, FILE as a path (fish's own default), and the first of
# two operands as a program on PATH too (tv PROGRAM FILE).
complete -c tv -s 1 -l first -d "Run the list's first entry (or PROGRAM) without the chooser"
complete -c tv -l list -d 'Print the programs the chooser would offer for FILE'
complete -c tv -s h -l help -d 'Show the help and exit'
complete -c tv -l version -d 'Show the version and exit'
complete -c tv -n '__fish_is_first_arg; and not __fish_seen_argument -l list' -a '(__fish_complete_command)'
