# bash completion for tv: the options, FILE as a path, and the first of two operands as a
# program on PATH too (tv PROGRAM FILE). Needs nothing of the bash-completion package.
_tv() {
  local cur=${COMP_WORDS[COMP_CWORD]} word i operands=0 list=0 ended=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)) || [[ $word != -* || $word == - ]]; then
      ((operands++))
    elif [[ $word == -- ]]; then
      ended=1
    elif [[ $word == --list ]]; then
      list=1
    fi
  done
  COMPREPLY=()
  if ((!ended)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--first -1 --list --help -h --version --' -- "$cur")
    return 0
  fi
  # tv takes FILE alone after --list, PROGRAM and FILE otherwise.
  if ((operands >= 2 || (list && operands >= 1))); then
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  # A first word that names no file here may be a program looked up on PATH.
  if ((operands == 0 && !list && ${#COMPREPLY[@]} == 0)) && [[ $cur != */* ]]; then
    local name
    while IFS= read -r name; do
      type -P -- "$name" > /dev/null && COMPREPLY+=("$name")
    done < <(compgen -c -- "$cur" | sort -u)
  fi
  return 0
}
complete -F _tv tv
