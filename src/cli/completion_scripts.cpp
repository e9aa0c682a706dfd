/*
 * Turns a fixed script text for one shell into a completion script for a given program and returns
 * it as a string. The entry point picks the shell's text, removes the lines that serve only the
 * request setting when there is none, and then fills in the placeholders. At run time the
 * resulting scripts follow the same path: collect the words up to the cursor, send them to the
 * request command with standard error discarded, insist that the last line of the answer is a
 * directive, and offer the lines before it. The functions share no state beyond the constant
 * texts.
 */
#include "cli/completion_scripts.h"

#include "base/text.h"
#include "cli/framework_commands.h"

namespace zandrel::cli {
namespace {

// Placeholders: {{PROG}} the program name, {{FN}} the program name usable in
// function names, {{REQUEST}} the request command to call. Those of the
// request setting: {{SETTING_ASSIGN}} the "NAME=value " prefix of a command
// (empty without a setting), and on lines of their own, which go when there
// is no setting, {{SETTING_REASON}}, {{SETTING_NAME}}, {{SETTING_VALUE}} and
// {{SETTING_WORD}}, the name as one capitalised word.

constexpr char kBashScript[] = R"SCRIPT(# bash completion for {{PROG}}
#
# Produced by "{{PROG}} completion bash". The program works out the
# candidates itself: this script hands it the words typed so far and offers
# its answer. Uses bash-completion's word splitting when it is loaded.

# Removes the quoting from a typed word, which may end inside an open
# quote, without expanding anything; the result goes to REPLY.
_{{FN}}_unquote() {
    local word=$1 quote= char i
    REPLY=
    for (( i = 0; i < ${#word}; i++ )); do
        char=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $char == "'" ]]; then quote=; else REPLY+=$char; fi
        elif [[ $char == '\' ]]; then
            (( i++ ))
            # Within double quotes a backslash only escapes $ ` " and itself.
            [[ $quote == '"' && ${word:i:1} != [\$\`\"\\] ]] && REPLY+='\'
            REPLY+=${word:i:1}
        elif [[ $char == '"' ]]; then
            if [[ $quote == '"' ]]; then quote=; else quote='"'; fi
        elif [[ $char == "'" && -z $quote ]]; then
            quote="'"
        else
            REPLY+=$char
        fi
    done
}

_{{FN}}_completions() {
    local cur words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        # Keeps "--flag=value" and "a:b" together as one word.
        _init_completion -n =: || return
    else
        # Split the line at blanks only, so that "--flag=value" stays one word.
        local before_cursor=${COMP_LINE:0:COMP_POINT}
        read -ra words <<<"$before_cursor"
        [[ $before_cursor == *[[:blank:]] ]] && words+=("")
        cword=$(( ${#words[@]} - 1 ))
        cur=${words[cword]}
    fi

    # The program sees the words as the shell would pass them: quotes and
    # backslashes removed, nothing expanded but a leading ~/.
    local -a typed=()
    local word REPLY
    for word in "${words[@]:0:cword}" "$cur"; do
        _{{FN}}_unquote "$word"
        typed+=("$REPLY")
    done
    [[ ${typed[0]} == '~/'* ]] && typed[0]=$HOME/${typed[0]#'~/'}

    # {{SETTING_REASON}}
    local answer
    answer=$({{SETTING_ASSIGN}}"${typed[0]}" {{REQUEST}} "${typed[@]:1}" 2>/dev/null)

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
        # A description too long for the terminal is cut and ends in "...".
        local i entry description room=$(( ${COLUMNS:-80} - widest - 6 ))
        for i in "${!names[@]}"; do
            entry=${names[i]}
            description=${descriptions[i]}
            if [[ -n $description ]] && (( room > 10 )); then
                (( ${#description} > room )) && description="${description:0:room-3}..."
                printf -v entry '%-*s  (%s)' "$widest" "${names[i]}" "$description"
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

// _describe splits each entry at its first unescaped colon, so colons in a name are escaped: name
// "a:b" with description "X" is passed as "a\:b:X". An empty answer has no ":" line and fails the
// directive check, which makes the function return 1. File names are the fallback only when no
// candidate came and bit 4 is clear. The file name test at the end uses {{PROG}} while the
// functions use {{FN}}, because a file may be called _my-tool while the function is
// _my_tool_completions.
constexpr char kZshScript[] = R"SCRIPT(#compdef {{PROG}}
#
# zsh completion for {{PROG}}, produced by "{{PROG}} completion zsh". The
# program works out the candidates itself: this script hands it the words
# typed so far and offers its answer.

_{{FN}}_completions() {
  local -a typed lines candidates nospace
  local answer directive line name

  # The program sees the words as the shell would pass them: quotes and
  # backslashes removed, nothing expanded but a leading ~/. The word being
  # completed counts up to the cursor, without an opening quote.
  local program=${(Q)words[1]} current=$PREFIX
  [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
  [[ $compstate[quote] == "'" ]] || current=${(Q)current}
  typed=("${(@Q)words[2,CURRENT-1]}" "$current")
  # {{SETTING_REASON}}
  answer=$({{SETTING_ASSIGN}}"$program" {{REQUEST}} "${typed[@]}" 2>/dev/null)
  lines=("${(@f)answer}")

  # The last line is ":<directive>": 1 error, 2 no space, 4 no file names.
  # (Read with plain patterns: the user's options may redirect =~ matches.)
  directive=${lines[-1]#:}
  [[ ${lines[-1]} == :* && -n $directive && $directive != *[^0-9]* ]] || return 1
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

// The SCRIPT delimiter is needed here: the bitand calls contain a parenthesis followed by a double
// quote, which would end a plain raw string early. Candidate lines are printed unchanged, since
// fish itself splits name and description at the tab. The final lines first erase earlier
// completions for the program, then register with -f, which turns file names off; the function
// therefore has to offer paths itself. With directive 4, bitand(4, 1) is 0 and the lines are used,
// but bitand(4, 4) is 4, so no paths follow.
constexpr char kFishScript[] = R"SCRIPT(# fish completion for {{PROG}}
#
# Produced by "{{PROG}} completion fish". The program works out the
# candidates itself: this script hands it the words typed so far and offers
# its answer.

function __{{FN}}_candidates
    # The program sees the words as the shell would pass them: quotes and
    # backslashes removed, nothing expanded but a leading ~/.
    set -l typed (commandline -opc)
    set -l program (string replace -r '^~/' "$HOME/" -- $typed[1])
    set -e typed[1]
    set -l current (string unescape -- (commandline -ct))
    # {{SETTING_REASON}}
    set -l answer ({{SETTING_ASSIGN}}$program {{REQUEST}} $typed "$current" 2>/dev/null)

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

// The loop stops at the element that reaches the cursor, because $WordToComplete is appended in
// its place. For "app fi" with the cursor at 6, "fi" ends at 6 and is left out; for "app files "
// with the cursor at 10, "files" ends at 9 and stays, followed by an empty word. PowerShell has no
// "NAME=value command" form, so the setting goes into the session's environment and the finally
// block puts the old value back even if the call throws. CompletionResult rejects an empty
// tooltip, hence the name standing in for an absent description.
constexpr char kPowerShellScript[] = R"SCRIPT(# PowerShell completion for {{PROG}}
#
# Produced by "{{PROG}} completion powershell". The program works out the
# candidates itself: this script hands it the words typed so far and offers
# its answer.

Register-ArgumentCompleter -CommandName '{{PROG}}', '{{PROG}}.exe' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # Local to this block: the request's line on standard error must not end
    # the completion when the session's preference is Stop.
    $ErrorActionPreference = 'Continue'

    # The words before the cursor as the program receives them: a quoted
    # word's value, anything else as typed.
    $elements = $CommandAst.CommandElements
    $words = @()
    foreach ($element in $elements) {
        if ($words.Count -gt 0 -and $element.Extent.EndOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    $program = $words[0]
    $typed = @($words | Select-Object -Skip 1)
    $typed += $WordToComplete -replace '^[''"]|[''"]$', ''

    # Older argument passing drops empty arguments; quotes keep them.
    if (-not $PSNativeCommandArgumentPassing -or $PSNativeCommandArgumentPassing -eq 'Legacy') {
        $typed = @($typed | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } })
    }

    # {{SETTING_REASON}}
    $previous{{SETTING_WORD}} = $env:{{SETTING_NAME}}
    $env:{{SETTING_NAME}} = '{{SETTING_VALUE}}'
    try {
        $answer = @(& $program {{REQUEST}} @typed 2>$null)
    } finally {
        $env:{{SETTING_NAME}} = $previous{{SETTING_WORD}}
    }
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

// Replaces each unsuitable character by one underscore, so "my-tool" becomes "my_tool" and the
// length stays the same. Different programs can share a result: "a-b" and "a.b" both give "a_b". A
// leading digit may stay because the templates put an underscore before {{FN}} in function names.
std::string IdentifierFrom(std::string_view program) {
  std::string name(program);
  for (char& c : name) {
    // Plain ASCII ranges keep the result independent of the locale. Bytes of a multibyte character
    // fall outside them, so a two-byte letter turns into two underscores.
    const bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) c = '_';
  }
  return name;
}

// "NO_UPDATE_CHECK" -> "NoUpdateCheck".
std::string CapitalisedWord(std::string_view name) {
  std::string word;
  bool starts_part = true;
  // starts_part is true at the beginning and after an underscore, and the underscore itself is not
  // copied. Repeated or trailing underscores therefore add nothing: "A__B_" gives "AB".
  for (char c : name) {
    if (c == '_') {
      starts_part = true;
      continue;
    }
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    // The first character of a part is raised and later ones are lowered, which makes "quiet" into
    // "Quiet". A digit passes unchanged but still counts as the start of its part, so "A_1B" gives
    // "A1b".
    if (starts_part && lower) c = static_cast<char>(c - 'a' + 'A');
    if (!starts_part && upper) c = static_cast<char>(c - 'A' + 'a');
    word += c;
    starts_part = false;
  }
  return word;
}

// Without a setting, the lines that only serve it go.
std::string WithoutSettingLines(std::string_view script) {
  std::string kept;
  for (size_t start = 0; start < script.size();) {
    size_t end = script.find('\n', start);
    // The newline belongs to the line, so a dropped line leaves no blank one behind. A last line
    // without a newline ends at the end of the text; either way `end` is past `start` and the loop
    // advances.
    end = end == std::string_view::npos ? script.size() : end + 1;
    const std::string_view line = script.substr(start, end - start);
    // The line with {{SETTING_ASSIGN}} also holds the request call and has to stay. The PowerShell
    // text has no such line, so there the saving, setting and restoring all go, leaving a try with
    // an empty finally block.
    if (line.find("{{SETTING_") == std::string_view::npos ||
        line.find("{{SETTING_ASSIGN}}") != std::string_view::npos) {
      kept += line;
    }
    start = end;
  }
  return kept;
}

const char* TemplateFor(Shell shell) {
  switch (shell) {
    case Shell::kBash: return kBashScript;
    case Shell::kZsh: return kZshScript;
    case Shell::kFish: return kFishScript;
    case Shell::kPowerShell: return kPowerShellScript;
  }
  // Reached only for a value that is not one of the enumerators. The switch has no default, so a
  // compiler that checks enum switches can point out a shell added without a template.
  return kBashScript;
}

}  // namespace

// Placeholders are replaced as plain text and no quoting is added, so `program` has to be a plain
// command name such as "my-tool": it stands bare in lines like bash's "complete" call.
std::string CompletionScript(Shell shell, std::string_view program, bool descriptions,
                             const std::optional<RequestSetting>& setting) {
  std::string script = setting ? std::string(TemplateFor(shell)) : WithoutSettingLines(TemplateFor(shell));
  if (setting) {
    // The trailing space separates the assignment from the program: "APP_QUIET" and "1" give
    // "APP_QUIET=1 ". It is part of the replacement so that no stray space remains without a
    // setting. The value must be a single word, as the shell would take anything after a space for
    // the command.
    ReplaceAll(script, "{{SETTING_ASSIGN}}", setting->name + "=" + setting->value + " ");
    // The reason follows a "# " on its line, so it must fit on one line; text after a line break
    // would be read as script code.
    ReplaceAll(script, "{{SETTING_REASON}}", setting->reason);
    ReplaceAll(script, "{{SETTING_NAME}}", setting->name);
    ReplaceAll(script, "{{SETTING_VALUE}}", setting->value);
    ReplaceAll(script, "{{SETTING_WORD}}", CapitalisedWord(setting->name));
  } else {
    // WithoutSettingLines kept the request line with this placeholder still in it, so it has to be
    // emptied here.
    ReplaceAll(script, "{{SETTING_ASSIGN}}", "");
  }
  ReplaceAll(script, "{{REQUEST}}", descriptions ? kCompletionRequestName : kCompletionRequestNoDescName);
  ReplaceAll(script, "{{FN}}", IdentifierFrom(program));
  // Filled in after the setting's texts, so a {{PROG}} inside a reason is replaced by the program
  // name too.
  ReplaceAll(script, "{{PROG}}", program);
  return script;
}

}  // namespace zandrel::cli
