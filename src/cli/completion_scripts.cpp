#include "cli/completion_scripts.h"

#include "cli/framework_commands.h"

namespace zandrel::cli {
namespace {

// Placeholders: {{PROG}} the program name, {{FN}} the program name usable in
// function names, {{REQUEST}} the request command to call.

constexpr char kBashScript[] = R"SCRIPT(# bash completion for {{PROG}}
#
# Produced by "{{PROG}} completion bash". The program works out the
# candidates itself: this script hands it the words typed so far and offers
# its answer. Uses bash-completion's word splitting when it is loaded.

_{{FN}}_completions() {
    local cur words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        # Keeps "--flag=value" and "a:b" together as one word.
        _init_completion -n =: || return
    else
        # Split the line at blanks only, so that "--flag=value" stays one word.
        local typed=${COMP_LINE:0:COMP_POINT}
        read -ra words <<<"$typed"
        [[ $typed == *[[:blank:]] ]] && words+=("")
        cword=$(( ${#words[@]} - 1 ))
        cur=${words[cword]}
    fi

    local program=${words[0]/#\~/$HOME}
    local answer
    answer=$("$program" {{REQUEST}} "${words[@]:1:cword-1}" "$cur" 2>/dev/null)

    local -a lines=()
    local line
    while IFS= read -r line; do
        lines+=("$line")
    done <<<"$answer"

    # The last line is ":<directive>": 1 error, 2 no space, 4 no file names.
    [[ ${lines[${#lines[@]}-1]} =~ ^:([0-9]+)$ ]] || return
    local directive=${BASH_REMATCH[1]}
    unset 'lines[${#lines[@]}-1]'
    (( directive & 1 )) && return
    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 4 )) && compopt +o default 2>/dev/null

    local -a names=() descriptions=()
    local widest=0
    for line in "${lines[@]}"; do
        [[ -n $line ]] || continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
        else
            descriptions+=("")
        fi
        (( ${#names[-1]} > widest )) && widest=${#names[-1]}
    done

    COMPREPLY=()
    if (( ${#names[@]} == 1 )); then
        COMPREPLY=("${names[0]}")
    else
        # Several candidates are listed with their descriptions; the names
        # lead each entry, so the common prefix bash inserts stays a name's.
        local i entry room=$(( ${COLUMNS:-80} - widest - 6 ))
        for i in "${!names[@]}"; do
            entry=${names[i]}
            if [[ -n ${descriptions[i]} ]] && (( room > 10 )); then
                printf -v entry '%-*s  (%s)' "$widest" "${names[i]}" "${descriptions[i]:0:room}"
            fi
            COMPREPLY+=("$entry")
        done
    fi
    if declare -F __ltrim_colon_completions >/dev/null 2>&1; then
        __ltrim_colon_completions "$cur"
    fi
}

complete -o default -F _{{FN}}_completions {{PROG}}
)SCRIPT";

constexpr char kZshScript[] = R"SCRIPT(#compdef {{PROG}}
#
# zsh completion for {{PROG}}, produced by "{{PROG}} completion zsh". The
# program works out the candidates itself: this script hands it the words
# typed so far and offers its answer.

_{{FN}}_completions() {
  local -a typed lines candidates nospace
  local answer directive line name

  typed=("${(@Q)words[2,CURRENT]}")
  answer=$("${(Q)words[1]}" {{REQUEST}} "${typed[@]}" 2>/dev/null)
  lines=("${(@f)answer}")

  # The last line is ":<directive>": 1 error, 2 no space, 4 no file names.
  [[ ${lines[-1]} =~ '^:([0-9]+)$' ]] || return 1
  directive=${match[1]}
  lines=("${(@)lines[1,-2]}")
  (( directive & 1 )) && return 1
  (( directive & 2 )) && nospace=(-S '')

  for line in "${lines[@]}"; do
    [[ -n $line ]] || continue
    name=${line%%$'\t'*}
    if [[ $line == *$'\t'* ]]; then
      candidates+=("${name//:/\\:}:${line#*$'\t'}")
    else
      candidates+=("${name//:/\\:}")
    fi
  done

  if (( ${#candidates} )); then
    _describe -t {{FN}}-candidates '{{PROG}}' candidates "${nospace[@]}"
  elif (( ! (directive & 4) )); then
    _files
  else
    return 1
  fi
}

# Loaded from a file named _{{PROG}} in $fpath the script runs as that
# function; sourced, it registers itself.
if [[ ${funcstack[1]} == _{{PROG}} ]]; then
  _{{FN}}_completions "$@"
else
  compdef _{{FN}}_completions {{PROG}}
fi
)SCRIPT";

constexpr char kFishScript[] = R"SCRIPT(# fish completion for {{PROG}}
#
# Produced by "{{PROG}} completion fish". The program works out the
# candidates itself: this script hands it the words typed so far and offers
# its answer.

function __{{FN}}_candidates
    set -l typed (commandline -opc)
    set -l program $typed[1]
    set -e typed[1]
    set -l current (commandline -ct)
    set -l answer ($program {{REQUEST}} $typed "$current" 2>/dev/null)

    # The last line is ":<directive>": 1 error, 2 no space, 4 no file names.
    set -q answer[1]; or return
    string match -qr '^:[0-9]+$' -- $answer[-1]; or return
    set -l directive (string sub -s 2 -- $answer[-1])
    set -e answer[-1]
    test (math "bitand($directive, 1)") -eq 0; or return

    set -l offered 0
    for line in $answer
        test -n "$line"; or continue
        printf '%s\n' $line
        set offered 1
    end
    if test $offered -eq 0; and test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path "$current"
    end
end

complete -c {{PROG}} -e
complete -c {{PROG}} -f -a '(__{{FN}}_candidates)'
)SCRIPT";

constexpr char kPowerShellScript[] = R"SCRIPT(# PowerShell completion for {{PROG}}
#
# Produced by "{{PROG}} completion powershell". The program works out the
# candidates itself: this script hands it the words typed so far and offers
# its answer.

Register-ArgumentCompleter -CommandName '{{PROG}}' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = $CommandAst.CommandElements
    $program = $elements[0].Extent.Text
    $typed = @()
    for ($i = 1; $i -lt $elements.Count; $i++) {
        if ($elements[$i].Extent.EndOffset -ge $CursorPosition) { break }
        $typed += $elements[$i].Extent.Text
    }

    # Older argument passing drops an empty argument; quotes keep it.
    $current = $WordToComplete
    if ($current -eq '' -and (-not $PSNativeCommandArgumentPassing -or $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $current = '""'
    }

    $answer = @(& $program {{REQUEST}} @typed $current 2>$null)
    if ($answer.Count -eq 0) { return }

    # The last line is ":<directive>": 1 error, 2 no space, 4 no file names.
    if ($answer[-1] -notmatch '^:(\d+)$') { return }
    $directive = [int]$Matches[1]
    if ($directive -band 1) { return }

    $answer | Select-Object -SkipLast 1 | Where-Object { $_ -ne '' } | ForEach-Object {
        $name, $description = $_ -split "`t", 2
        if (-not $description) { $description = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $description)
    }
}
)SCRIPT";

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string IdentifierFrom(std::string_view program) {
  std::string name(program);
  for (char& c : name) {
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) c = '_';
  }
  return name;
}

const char* TemplateFor(Shell shell) {
  switch (shell) {
    case Shell::kBash: return kBashScript;
    case Shell::kZsh: return kZshScript;
    case Shell::kFish: return kFishScript;
    case Shell::kPowerShell: return kPowerShellScript;
  }
  return kBashScript;
}

}  // namespace

std::string CompletionScript(Shell shell, std::string_view program, bool descriptions) {
  std::string script = TemplateFor(shell);
  ReplaceAll(script, "{{REQUEST}}", descriptions ? kCompletionRequestName : kCompletionRequestNoDescName);
  ReplaceAll(script, "{{FN}}", IdentifierFrom(program));
  ReplaceAll(script, "{{PROG}}", program);
  return script;
}

}  // namespace zandrel::cli
