# bash completion of coreview and coreview-studio. The program itself says
# what may come next ("PROGRAM __complete WORD..."), so that the completion
# follows its subcommands and options as they are; files and folders are the
# shell's to complete.
_coreview() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local -a answer
  mapfile -t answer < <("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)
  case ${answer[0]-} in
    files)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$current")
      ;;
    folders)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$current")
      ;;
    *)
      COMPREPLY=("${answer[@]:1}")
      ;;
  esac
}
complete -F _coreview coreview coreview-studio
