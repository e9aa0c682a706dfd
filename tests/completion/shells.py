#!/usr/bin/env python3
"""Shell completion of zandrel in real shells.

Loads the scripts that `zandrel completion <shell>` writes into bash (with
the bash-completion package), zsh and fish, types command lines with TAB on a
pseudo-terminal (bash, zsh) or asks fish's completion engine (`complete -C`),
and checks what the shells offer. Also checks the completion-request command
that the scripts call, the PowerShell script (no PowerShell here: its
generation and the answers it asks for), and that a completion request with a
fresh update cache neither loads libcurl nor disturbs the answer.

Usage: shells.py --program build/zandrel --notice-program <variant> --work <dir> [--verbose]
       shells.py --installed <prefix> --work <dir> [--verbose]

The variant is the same program built with a loopback download-server
address, so that the update notice really runs (tests/completion.sh builds
it). The scripts' own requests must not run the update check: the sessions
with the notice record the NO_UPDATE_CHECK each request sees. With
--installed, only the program and completion files that `cmake --install`
put under <prefix> are used, each shell finding its file where it looks on
an installed system. Everything runs with a made-up HOME and a minimal environment; no
dotfiles are read. Exits with status 1 when a check fails.
"""

import argparse
import datetime
import os
import re
import shlex
import subprocess
import sys
import textwrap
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal import ShellError, Terminal  # noqa: E402

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
FOREIGN_FILE = "somefile.txt"  # lies in the shells' working folder; never offered

# (candidate, description) pairs the real command tree offers.
TASKS_LIST_FLAGS = [
    ("--product-id", "Filter tasks by product ID"),
    ("--status", "Filter by task status: open or completed"),
    ("--help", "help for list"),
    ("--api-key", "API key (overrides env and config)"),
    ("--output", "Output format: table or json"),
]
CO_COMMANDS = [
    ("comments", "Manage discussion comments on products and tasks"),
    ("completion", "Generate the autocompletion script for the specified shell"),
    ("configure", "Manage CLI configuration"),
]
SHELL_COMMANDS = [(shell, "Generate the autocompletion script for " + shell)
                  for shell in ("bash", "fish", "powershell", "zsh")]
PRODUCTS = ("products", "Manage products in the organization")


class Report:
    """Counts checks; prints every failure with its details, passes only when verbose."""

    def __init__(self, verbose):
        self.verbose = verbose
        self.passed = 0
        self.failed = []
        self.section_passed = 0
        self.title = None

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            self.section_passed += 1
            if self.verbose:
                print("  ok    " + name)
        else:
            self.failed.append(name)
            print("  FAIL  " + name)
            if detail:
                print(textwrap.indent(detail.rstrip("\n"), "        | "))
        return ok

    def section(self, title):
        self.end_section()
        self.title = title
        self.section_passed = 0
        print("== " + title, flush=True)

    def end_section(self):
        if self.title is not None:
            print("   %d checks passed" % self.section_passed, flush=True)


class Probe:
    """Keys typed at the prompt and what the shell must make of them.

    line: the command line after the keys (default: the keys without the
    TAB, nothing inserted); listed: (candidate, description) pairs the shell
    must list; no_files: the folder's files must not show.
    """

    def __init__(self, keys, line=None, listed=(), no_files=False):
        self.keys = keys
        self.line = keys.rstrip("\t") if line is None else line
        self.listed = list(listed)
        self.no_files = no_files


def typed_probes(bin_dir):
    return [
        Probe("zandrel pro\t", "zandrel products "),
        Probe("zandrel tasks list --\t", listed=TASKS_LIST_FLAGS),
        Probe("zandrel tasks list --st\t", "zandrel tasks list --status "),
        Probe("zandrel tasks list --status open --st\t", no_files=True),
        Probe("zandrel co\t", listed=CO_COMMANDS),
        Probe("zandrel completion \t", listed=SHELL_COMMANDS),
        Probe("zandrel --json ta\t", "zandrel --json tasks "),
        Probe("zandrel help ta\t", "zandrel help tasks "),
        Probe("zandrel payments links g\t", "zandrel payments links get "),
        Probe("zandrel tasks create --title 'a b' --d\t", "zandrel tasks create --title 'a b' --description "),
        Probe("zandrel tasks get \t", no_files=True),
        Probe("zandrel tasks list --output \t", no_files=True),
        Probe("zandrel tasks list --output=js\t", no_files=True),
        Probe(bin_dir + "/zandrel pro\t", bin_dir + "/zandrel products "),
        Probe("~/bin/zandrel pro\t", "~/bin/zandrel products "),
        # Quoted words reach the program without their quotes.
        Probe("zandrel 'pro\t", "zandrel 'products' "),
        Probe('zandrel "tasks" li\t', 'zandrel "tasks" list '),
        Probe("zandrel \\pro\t", "zandrel products "),
    ]


def plain_probes():
    """For scripts without descriptions: the same candidates, no descriptions."""
    return [
        Probe("zandrel pro\t", "zandrel products "),
        Probe("zandrel tasks list --\t", listed=TASKS_LIST_FLAGS),
        Probe("zandrel co\t", listed=CO_COMMANDS),
    ]


def options_probes():
    """For shells whose user switched on options that change how scripts run."""
    return installed_probes() + [
        Probe("zandrel tasks get \t", no_files=True),
        Probe("zandrel 'pro\t", "zandrel 'products' "),
    ]


def installed_probes():
    return [
        Probe("zandrel pro\t", "zandrel products "),
        Probe("zandrel tasks list --\t", listed=TASKS_LIST_FLAGS),
    ]


class Sandbox:
    """Folders and environment shared by every shell run."""

    def __init__(self, work, program, notice_program):
        self.work = os.path.abspath(work)
        self.home = os.path.join(self.work, "home")
        self.cwd = os.path.join(self.work, "cwd")
        self.bin = os.path.join(self.home, "bin")  # also reached as ~/bin
        self.notice_bin = os.path.join(self.work, "notice-bin")
        self.scripts = os.path.join(self.work, "scripts")
        for folder in (self.home, self.cwd, self.bin, self.notice_bin, self.scripts):
            os.makedirs(folder, exist_ok=True)
        open(os.path.join(self.cwd, FOREIGN_FILE), "w").close()
        self._link(os.path.abspath(program), os.path.join(self.bin, "zandrel"))
        self.program = os.path.join(self.bin, "zandrel")
        # The notice variant behind a wrapper that logs, per call, the first
        # argument and the NO_UPDATE_CHECK the call sees.
        self.request_log = os.path.join(self.work, "requests.log")
        self.notice_program = notice_program and os.path.abspath(notice_program)
        if notice_program:
            wrapper = os.path.join(self.notice_bin, "zandrel")
            with open(wrapper, "w") as out:
                out.write('#!/bin/sh\nprintf \'%%s %%s\\n\' "$1" "${NO_UPDATE_CHECK-unset}" >> %s\nexec %s "$@"\n'
                          % (shlex.quote(self.request_log), shlex.quote(os.path.abspath(notice_program))))
            os.chmod(wrapper, 0o755)

    def requests_skipping_update_check(self, report, label):
        """Checks that the completion requests logged since the last call ran with NO_UPDATE_CHECK=true."""
        try:
            with open(self.request_log) as log:
                calls = [line.split() for line in log if line.startswith("__complete")]
            os.remove(self.request_log)
        except FileNotFoundError:
            calls = []
        report.check("%s: the script's requests run with NO_UPDATE_CHECK=true" % label,
                     calls and all(call[1:] == ["true"] for call in calls), "requests: %r" % calls)

    @staticmethod
    def _link(target, name):
        if os.path.lexists(name):
            os.remove(name)
        os.symlink(target, name)

    def env(self, bin_dir=None, **extra):
        env = {
            "PATH": (bin_dir or self.bin) + ":/usr/local/bin:/usr/bin:/bin",
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "TERM": "dumb",
            "LANG": "C.UTF-8",
        }
        env.update(extra)
        return env

    def run(self, args, env=None, program=None):
        return subprocess.run([program or self.program] + args, capture_output=True, text=True,
                              env=env or self.env(), cwd=self.cwd, timeout=30)

    def script(self, shell, descriptions, name=None):
        """Writes the generated script to a file and returns its path."""
        args = ["completion", shell] + ([] if descriptions else ["--no-descriptions"])
        result = self.run(args)
        if result.returncode != 0:
            raise ShellError("zandrel %s failed: %s" % (" ".join(args), result.stderr))
        folder = os.path.join(self.scripts, name or "%s-%s" % (shell, "desc" if descriptions else "plain"))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, {"zsh": "_zandrel", "fish": "zandrel.fish"}.get(shell, "zandrel"))
        with open(path, "w") as out:
            out.write(result.stdout)
        return path


def listing_shows(screen, candidate, description):
    """The candidate stands on a screen line followed by its description."""
    pattern = re.escape(candidate) + r" +(\(|-- )" + re.escape(description)
    return re.search(pattern, screen) is not None


def check_probe(report, label, probe, line, screen, descriptions):
    report.check("%s: %r gives %r" % (label, probe.keys, probe.line), line == probe.line,
                 "line after completion: %r\nscreen:\n%s" % (line, screen))
    for candidate, description in probe.listed:
        if descriptions:
            report.check("%s: %r lists %s with its description" % (label, probe.keys, candidate),
                         listing_shows(screen, candidate, description), "screen:\n" + screen)
        else:
            report.check("%s: %r lists %s without description" % (label, probe.keys, candidate),
                         re.search(r"(^|\s)%s(\s|$)" % re.escape(candidate), screen) is not None
                         and description not in screen, "screen:\n" + screen)
    if probe.no_files:
        report.check("%s: %r offers no file names" % (label, probe.keys), FOREIGN_FILE not in screen,
                     "screen:\n" + screen)


BASH_SETUP = r"""
PS1='$ '
bind 'set show-all-if-ambiguous on'
bind 'set page-completions off'
bind 'set completion-query-items 0'
bind 'set bell-style none'
__dump_line() { printf 'LINE<%s>\n' "$READLINE_LINE" >> "$PROBE_LOG"; READLINE_LINE=; READLINE_POINT=0; }
bind -x '"\C-x\C-b": __dump_line'
"""

ZSH_SETUP = r"""
PS1='$ '
bindkey -e
LISTMAX=100000
unsetopt beep
__dump_line() { print -r -- "LINE<$BUFFER>" >> $PROBE_LOG; BUFFER= }
zle -N __dump_line
bindkey '^X^B' __dump_line
"""


NOTICE = "A new version is available: 1.0.0 \u2192 9.9.9"


def run_terminal_session(report, sandbox, label, argv, setup, probes, descriptions, env, loading_shows=None):
    log = os.path.join(sandbox.work, re.sub(r"[^A-Za-z0-9]+", "_", label) + ".log")
    setup_path = log + ".setup"
    with open(setup_path, "w") as out:
        out.write(setup + '\necho ready >> "$PROBE_LOG"\n')
    env = dict(env, PROBE_LOG=log)
    terminal = Terminal(argv, env, sandbox.cwd, log)
    try:
        terminal.send("source %s\n" % setup_path)
        lines = terminal.wait_for_log(1)
        if not report.check("%s: the shell loads the script" % label, lines[0] == "ready",
                            "log: %r\nscreen:\n%s" % (lines, terminal.text(terminal.screen))):
            return
        if loading_shows:
            report.check("%s: loading shows %r" % (label, loading_shows),
                         loading_shows in terminal.text(terminal.screen), terminal.text(terminal.screen))
        for probe in probes:
            line, screen = terminal.probe(probe.keys)
            check_probe(report, label, probe, line, screen, descriptions)
    except ShellError as error:
        report.check("%s: session" % label, False, str(error))
    finally:
        terminal.close()


def sourced_sessions(report, sandbox, shell, argv, prelude):
    """The script sourced into a running shell after `prelude`, with and without descriptions."""
    for descriptions in (True, False):
        flag = "" if descriptions else " --no-descriptions"
        setup = prelude + "source <(zandrel completion %s%s)\n" % (shell, flag)
        probes = typed_probes(sandbox.bin) if descriptions else plain_probes()
        run_terminal_session(report, sandbox, shell + flag, argv, setup, probes, descriptions, sandbox.env())


def bash_sessions(report, sandbox):
    report.section("bash with bash-completion")
    argv = ["bash", "--norc", "--noprofile", "-i"]
    load_library = "source %s\n" % BASH_COMPLETION
    sourced_sessions(report, sandbox, "bash", argv, BASH_SETUP + load_library)

    # Installed for every new shell: bash-completion loads the file on the first TAB.
    script = sandbox.script("bash", True, name="bash-installed/bash-completion/completions")
    data_home = os.path.dirname(os.path.dirname(os.path.dirname(script)))
    run_terminal_session(report, sandbox, "bash installed", argv, BASH_SETUP + load_library,
                         installed_probes(), True, sandbox.env(XDG_DATA_HOME=data_home))

    # A fresh update cache that announces another version: every request
    # prints the notice on standard error, which the script must ignore.
    run_terminal_session(report, sandbox, "bash with the update notice", argv,
                         BASH_SETUP + load_library + "source <(zandrel completion bash)\n",
                         installed_probes(), True, sandbox.env(bin_dir=sandbox.notice_bin), loading_shows=NOTICE)
    sandbox.requests_skipping_update_check(report, "bash with the update notice")

    # Options a user may have switched on in .bashrc.
    run_terminal_session(report, sandbox, "bash with the user's options", argv,
                         BASH_SETUP + "shopt -s nocasematch extglob failglob nullglob globstar; set -o noclobber\n"
                         + load_library + "source <(zandrel completion bash)\n",
                         options_probes(), True, sandbox.env())

    # Without bash-completion the script splits the line itself.
    run_terminal_session(report, sandbox, "bash without bash-completion", argv,
                         BASH_SETUP + "source <(zandrel completion bash)\n",
                         installed_probes() + [Probe("zandrel tasks list --st\t", "zandrel tasks list --status ")],
                         True, sandbox.env())


def zsh_sessions(report, sandbox):
    report.section("zsh")
    argv = ["zsh", "-f", "-i"]
    compinit = "autoload -U compinit; compinit -u -D\n"
    sourced_sessions(report, sandbox, "zsh", argv, ZSH_SETUP + compinit)

    # Installed for every new shell: a file _zandrel in $fpath, found by compinit.
    script = sandbox.script("zsh", True, name="zsh-installed")
    setup = ZSH_SETUP + "fpath=(%s $fpath)\n" % os.path.dirname(script) + compinit
    run_terminal_session(report, sandbox, "zsh installed", argv, setup, installed_probes(), True, sandbox.env())
    # Options a user may have switched on in .zshrc (BASH_REMATCH redirects
    # the matches of =~, which completion functions do not reset).
    run_terminal_session(report, sandbox, "zsh with the user's options", argv,
                         ZSH_SETUP + "setopt bash_rematch complete_in_word always_to_end rc_quotes\n"
                         + compinit + "source <(zandrel completion zsh)\n",
                         options_probes(), True, sandbox.env())
    run_terminal_session(report, sandbox, "zsh with the update notice", argv,
                         ZSH_SETUP + compinit + "source <(zandrel completion zsh)\n",
                         installed_probes(), True, sandbox.env(bin_dir=sandbox.notice_bin), loading_shows=NOTICE)
    sandbox.requests_skipping_update_check(report, "zsh with the update notice")


def fish_complete(sandbox, setup, lines, env):
    """Runs `complete -C` for each line in one fish; returns the answers."""
    program = setup + "\nfor line in $argv\n  complete -C $line\n  echo '<<end>>'\nend\n"
    result = subprocess.run(["fish", "--no-config", "-c", program] + lines, capture_output=True, text=True,
                            env=env, cwd=sandbox.cwd, timeout=60)
    answers = result.stdout.split("<<end>>\n")[:-1]
    if len(answers) != len(lines):
        raise ShellError("fish answered %d of %d lines; stderr:\n%s\nstdout:\n%s"
                         % (len(answers), len(lines), result.stderr, result.stdout))
    return [answer.splitlines() for answer in answers]


def fish_checks(report, label, sandbox, setup, cases, env):
    try:
        answers = fish_complete(sandbox, setup, [line for line, _ in cases], env)
    except (ShellError, subprocess.TimeoutExpired) as error:
        report.check("%s: session" % label, False, str(error))
        return
    for (line, expect), answer in zip(cases, answers):
        expect(report, "%s: %r" % (label, line), answer)


def offers_exactly(*expected):
    def expect(report, label, answer):
        report.check(label + " offers " + ", ".join(e.split("\t")[0] or "nothing" for e in expected or [""]),
                     answer == list(expected), "answer: %r" % answer)
    return expect


def offers_pairs(pairs, descriptions):
    def expect(report, label, answer):
        wanted = ["%s\t%s" % pair if descriptions else pair[0] for pair in pairs]
        missing = [w for w in wanted if w not in answer]
        report.check(label + (" offers flags with descriptions" if descriptions else " offers bare flags"),
                     not missing and (descriptions or not any("\t" in a for a in answer)),
                     "missing: %r\nanswer: %r" % (missing, answer))
    return expect


def fish_sessions(report, sandbox):
    report.section("fish")
    products = "%s\t%s" % PRODUCTS
    full = [
        ("zandrel pro", offers_exactly(products)),
        ("zandrel tasks list --", offers_pairs(TASKS_LIST_FLAGS, True)),
        ("zandrel tasks list --status open --st", offers_exactly()),
        ("zandrel --json ta", offers_exactly("tasks\tManage tasks on products")),
        ("zandrel help ta", offers_exactly("tasks\tManage tasks on products")),
        ("zandrel tasks create --title 'a b' --d",
         offers_exactly("--description\tDetailed description of the work to be completed (required)")),
        ("zandrel tasks get ", offers_exactly()),
        ("zandrel tasks list --output ", offers_exactly()),
        (sandbox.bin + "/zandrel pro", offers_exactly(products)),
        ("~/bin/zandrel pro", offers_exactly(products)),
        ("zandrel 'pro", offers_exactly(products)),
        ('zandrel "tasks" li', offers_exactly("list\tList tasks")),
    ]
    plain = [
        ("zandrel pro", offers_exactly("products")),
        ("zandrel tasks list --", offers_pairs(TASKS_LIST_FLAGS, False)),
    ]
    fish_checks(report, "fish", sandbox, "zandrel completion fish | source", full, sandbox.env())
    fish_checks(report, "fish --no-descriptions", sandbox, "zandrel completion fish --no-descriptions | source",
                plain, sandbox.env())
    fish_checks(report, "fish, descriptions switched off", sandbox, "zandrel completion fish | source", plain,
                sandbox.env(ZANDREL_COMPLETION_DESCRIPTIONS="false"))
    # Installed for every new shell: fish loads completions/zandrel.fish on first use.
    script = sandbox.script("fish", True, name="fish-installed")
    fish_checks(report, "fish installed", sandbox, "set fish_complete_path %s" % os.path.dirname(script),
                full[:2], sandbox.env())
    # A fresh update cache that announces another version: the notice goes
    # to standard error while the candidates still arrive.
    fish_checks(report, "fish with the update notice", sandbox, "zandrel completion fish | source",
                full[:2], sandbox.env(bin_dir=sandbox.notice_bin))
    sandbox.requests_skipping_update_check(report, "fish with the update notice")


def installed_sessions(report, sandbox, prefix):
    """Completion from the files of an installation alone, found where each shell looks."""
    report.section("installed completion files under " + prefix)
    share = os.path.join(prefix, "share")
    env = sandbox.env(XDG_DATA_DIRS=share)
    run_terminal_session(report, sandbox, "bash, installed file", ["bash", "--norc", "--noprofile", "-i"],
                         BASH_SETUP + "source %s\n" % BASH_COMPLETION, installed_probes(), True, env)
    run_terminal_session(report, sandbox, "zsh, installed file", ["zsh", "-f", "-i"],
                         ZSH_SETUP + "fpath=(%s $fpath)\nautoload -U compinit; compinit -u -D\n"
                         % os.path.join(share, "zsh/vendor-completions"), installed_probes(), True, env)
    # fish --no-config reads no vendor folders of its own: name the installed one.
    fish_checks(report, "fish, installed file", sandbox, "set fish_complete_path %s $fish_complete_path"
                % os.path.join(share, "fish/vendor_completions.d"), [
        ("zandrel pro", offers_exactly("%s\t%s" % PRODUCTS)),
        ("zandrel tasks list --", offers_pairs(TASKS_LIST_FLAGS, True)),
    ], env)


def request_lines(sandbox, args, env=None, program=None):
    result = sandbox.run(["__complete"] + args, env=env, program=program)
    return result, result.stdout.splitlines()


def request_checks(report, sandbox):
    report.section("completion-request command")
    result, lines = request_lines(sandbox, ["pro"])
    report.check("__complete pro answers products with its Short text and a directive",
                 result.returncode == 0 and lines[:-1] == ["%s\t%s" % PRODUCTS]
                 and re.fullmatch(r":\d+", lines[-1] if lines else "") is not None,
                 "status %d\nstdout: %r" % (result.returncode, result.stdout))
    report.check("__complete pro reports the directive on standard error",
                 result.stderr.startswith("Completion ended with directive: ") and result.stderr.count("\n") == 1,
                 "stderr: %r" % result.stderr)
    plain = sandbox.run(["__completeNoDesc", "pro"])
    report.check("__completeNoDesc pro answers products alone", plain.stdout.splitlines()[:-1] == ["products"],
                 "stdout: %r" % plain.stdout)
    for word in ("0", "f", "F", "FALSE", "false", "False"):
        result, lines = request_lines(sandbox, ["pro"], env=sandbox.env(ZANDREL_COMPLETION_DESCRIPTIONS=word))
        report.check("ZANDREL_COMPLETION_DESCRIPTIONS=%s drops descriptions" % word, lines[:-1] == ["products"],
                     "stdout: %r" % result.stdout)
    result, lines = request_lines(sandbox, ["pro"], env=sandbox.env(ZANDREL_COMPLETION_DESCRIPTIONS="true"))
    report.check("ZANDREL_COMPLETION_DESCRIPTIONS=true keeps descriptions", lines[:-1] == ["%s\t%s" % PRODUCTS],
                 "stdout: %r" % result.stdout)
    result, lines = request_lines(sandbox, ["tasks", "list", "--"])
    missing = ["%s\t%s" % pair for pair in TASKS_LIST_FLAGS if "%s\t%s" % pair not in lines]
    report.check("__complete tasks list -- offers the flags with their usage texts", not missing,
                 "missing: %r\nstdout: %r" % (missing, result.stdout))
    result, lines = request_lines(sandbox, [""])
    report.check("the request command is not offered", all(not line.startswith("__") for line in lines),
                 "stdout: %r" % result.stdout)
    result = sandbox.run(["__complete"])
    report.check("__complete without arguments fails",
                 result.returncode == 1 and result.stdout == ""
                 and result.stderr == "Error: requires at least 1 arg(s), only received 0\n",
                 "status %d\nstderr: %r" % (result.returncode, result.stderr))


def script_checks(report, sandbox):
    report.section("generated scripts")
    for shell in ("bash", "zsh", "fish", "powershell"):
        for descriptions in (True, False):
            args = ["completion", shell] + ([] if descriptions else ["--no-descriptions"])
            result = sandbox.run(args)
            calls = re.findall(r"__complete\w*", result.stdout)
            wanted = "__complete" if descriptions else "__completeNoDesc"
            report.check("zandrel %s writes a script that calls %s" % (" ".join(args), wanted),
                         result.returncode == 0 and result.stderr == "" and calls
                         and set(calls) == {wanted} and "{{" not in result.stdout,
                         "status %d, calls %r\nstderr: %r" % (result.returncode, calls, result.stderr))


def powershell_checks(report, sandbox):
    report.section("PowerShell (no PowerShell here: the script and the answers it asks for)")
    script = sandbox.run(["completion", "powershell"]).stdout
    report.check("the script registers a native argument completer for zandrel",
                 "Register-ArgumentCompleter -CommandName 'zandrel', 'zandrel.exe' -Native" in script, script)
    report.check("the script reads the directive from the answer's last line",
                 re.search(r"\$answer\[-1\] -notmatch '\^:\(\\d\+\)\$'", script) is not None, script)
    # The script calls the program with the words before the cursor and the
    # word being completed, empty after a blank.
    for words, expected in ((["pro"], ["%s\t%s" % PRODUCTS]),
                            (["tasks", "get", "7", ""], []),
                            (["payments", "links", "g"], ["get\tGet a payment link by ID"])):
        result, lines = request_lines(sandbox, words)
        report.check("its call __complete %s answers %r" % (" ".join(repr(w) for w in words), expected),
                     lines[:-1] == expected, "stdout: %r" % result.stdout)


def write_update_cache(sandbox, age_hours, latest):
    folder = os.path.join(sandbox.home, ".config", "zandrel")
    os.makedirs(folder, exist_ok=True)
    when = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=age_hours)
    with open(os.path.join(folder, "update-check.json"), "w") as out:
        out.write('{"last_check":"%s","latest_version":"%s"}' % (when.strftime("%Y-%m-%dT%H:%M:%SZ"), latest))


def loaded_libcurl(ld_debug_output):
    return any("libcurl" in line for line in ld_debug_output.splitlines() if "file=" in line)


def notice_checks(report, sandbox):
    report.section("update notice during completion requests")
    plain_result, _ = request_lines(sandbox, ["tasks", "list", "--"])
    write_update_cache(sandbox, age_hours=0, latest="9.9.9")
    env = sandbox.env(LD_DEBUG="libs")
    result, _ = request_lines(sandbox, ["tasks", "list", "--"], env=env, program=sandbox.notice_program)
    report.check("with a fresh cache the request prints the notice on standard error",
                 NOTICE in result.stderr, result.stderr[-2000:])
    report.check("with a fresh cache the answer is unchanged", result.stdout == plain_result.stdout,
                 "with notice: %r\nwithout: %r" % (result.stdout, plain_result.stdout))
    report.check("with a fresh cache the request does not load libcurl", not loaded_libcurl(result.stderr),
                 "\n".join(line for line in result.stderr.splitlines() if "libcurl" in line))
    # A stale cache makes the notice ask the (refusing) loopback server, which
    # loads libcurl: shows that the check above can see it.
    write_update_cache(sandbox, age_hours=5, latest="9.9.9")
    result, _ = request_lines(sandbox, ["tasks", "list", "--"], env=env, program=sandbox.notice_program)
    report.check("with a stale cache the request loads libcurl (the check sees it)", loaded_libcurl(result.stderr))
    report.check("with a stale cache and no server the answer is unchanged", result.stdout == plain_result.stdout,
                 "stdout: %r" % result.stdout)
    write_update_cache(sandbox, age_hours=0, latest="9.9.9")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program")
    parser.add_argument("--notice-program")
    parser.add_argument("--installed", metavar="PREFIX")
    parser.add_argument("--work", required=True)
    parser.add_argument("--verbose", action="store_true", help="list the checks that pass too")
    options = parser.parse_args()
    if bool(options.installed) == bool(options.program and options.notice_program):
        parser.error("give either --program and --notice-program, or --installed")

    report = Report(options.verbose)
    if options.installed:
        prefix = os.path.abspath(options.installed)
        sandbox = Sandbox(options.work, os.path.join(prefix, "bin/zandrel"), None)
        parts = [lambda report, sandbox: installed_sessions(report, sandbox, prefix)]
    else:
        sandbox = Sandbox(options.work, options.program, options.notice_program)
        # notice_checks leaves a fresh cache behind for the sessions with the notice.
        parts = [request_checks, script_checks, powershell_checks, notice_checks,
                 bash_sessions, zsh_sessions, fish_sessions]
    for part in parts:
        try:
            part(report, sandbox)
        except Exception:  # a broken part must not hide the others' results
            report.check(part.__name__ + " ran to its end", False, traceback.format_exc())
    report.end_section()

    if report.failed:
        print("completion: %d checks passed, %d FAILED:" % (report.passed, len(report.failed)))
        for name in report.failed:
            print("  " + name)
        return 1
    print("completion: all %d checks passed (%s)" % (report.passed, "bash, zsh, fish from the installed files"
                                                     if options.installed else "bash, zsh, fish, PowerShell script"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
