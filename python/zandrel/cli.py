"""The `zandrel` command line: a group of presentation tools.

`to-img` is the command object of `zandrel.to_img` itself. The group sets up
logging once, lets a bare `-c`/`--config` mean "choose a configuration file
interactively", runs in another folder with `-C DIR` (as `git -C`), and turns
an exception that escapes a subcommand into one `Error: ...` line (with the
traceback only in debug mode).

A conversion runs inside :func:`zandrel.runguard.run_guard` (one run per
folder, nothing of the user's in the way of its temporary images, none of
them left behind), and SIGTERM/SIGHUP end it like Ctrl-C, with every
clean-up on the way out, and exit status 128 + the signal's number.
"""
from __future__ import annotations

import functools
import os
import sys
import traceback

import click

from hollex.text import describe
from zandrel.cut import RENDERER_ENV, RENDERERS
from zandrel.runguard import (
    OUTPUT_CLOSED_STATUS,
    OutputClosed,
    Terminated,
    closed_output_ends_run,
    run_guard,
    signals_raise,
)

# Options of `to-img` that, given without a value, stand for the empty value.
_BARE_VALUE_OPTIONS = ("-c", "--config")


def expand_bare_config(args: list[str]) -> list[str]:
    """Give a bare `-c`/`--config` (last on the line, or followed by another
    option) the empty value, which starts the interactive choice."""
    out: list[str] = []
    i = 0
    while i < len(args):
        arg = args[i]
        out.append(arg)
        if arg == "--":
            out.extend(args[i + 1:])
            break
        if arg in _BARE_VALUE_OPTIONS:
            following = args[i + 1] if i + 1 < len(args) else None
            if following is None or (following.startswith("-") and following != "-"):
                out.append("")
            else:
                out.append(following)
                i += 1
        i += 1
    return out


def _debug_mode(args: list[str]) -> bool:
    return "--debug" in args or os.environ.get("PYCLI_DEBUG") == "1"


class ZandrelGroup(click.Group):
    """A group that reports a failing subcommand in one line."""

    def main(self, args=None, prog_name=None, complete_var=None, standalone_mode=True, **extra):
        args = expand_bare_config(list(sys.argv[1:] if args is None else args))
        try:
            with closed_output_ends_run():
                code = self._run(args, prog_name or "zandrel", complete_var, **extra)
        except OutputClosed:  # nobody reads any more: end at once, quietly
            code = OUTPUT_CLOSED_STATUS
        if standalone_mode:
            sys.exit(code)
        return code

    def _run(self, args: list[str], prog_name: str, complete_var, **extra) -> int:
        """The command's exit status, its failures reported in one line."""
        try:
            with signals_raise():
                try:
                    rv = super().main(args=args, prog_name=prog_name, complete_var=complete_var,
                                      standalone_mode=False, **extra)
                except Terminated as e:
                    click.echo(f"Aborted! ({e.signame})", err=True)
                    rv = 128 + e.signum
        except click.ClickException as e:
            e.show()
            return e.exit_code
        except (click.Abort, KeyboardInterrupt, EOFError):
            click.echo("Aborted!", err=True)
            return 1
        except Exception as e:  # a failure inside a subcommand
            if _debug_mode(args):
                traceback.print_exc()
            click.echo(f"Error: {describe(e)}", err=True)
            return 1
        return rv if isinstance(rv, int) else 0

    # Subcommands load on first use, so `zandrel --help` stays quick and a
    # missing dependency is reported like any other failure.
    def list_commands(self, ctx):
        return ["to-img", "cut"]

    def get_command(self, ctx, cmd_name):
        if cmd_name == "to-img":
            from zandrel import to_img

            return _guarded(to_img.cmd_to_img)
        if cmd_name == "cut":
            from zandrel.cut import cmd_cut

            return cmd_cut
        return None


class _GuardedCommand(click.Command):
    """A command as it is (options, help, callback), run inside the run guard,
    with the front end's care around the run: the configuration's settings
    checked when it is read, the deck named by `--deck` taken without asking,
    a note about old cut images once the deck is known, and a status line on
    a terminal.

    `--generate-config` only writes a new template file, so it runs unguarded.
    """

    def __init__(self, inner: click.Command):  # noqa: D107 - shares the inner command's state
        self.__dict__.update(inner.__dict__)
        # `zandrel to-img --deck FILE` as well as `zandrel --deck FILE to-img`
        self.params = [*inner.params, _deck_option(envvar=None)]

    def invoke(self, ctx):
        if ctx.params.get("generate_config"):
            return super().invoke(ctx)
        from hollex import fileIO
        from zandrel.deck_check import refuse_unread_only
        from zandrel.deck_choice import answer_refused, named_deck, several_unanswered
        from zandrel.progress import terminal_progress

        if ctx.params.get("config") == "":
            _require_config_files()
        deck = ctx.meta.get(_DECK_KEY)
        if deck is not None:
            deck = named_deck(*deck)
        from zandrel.outcome import closing_lines
        from zandrel.run_records import recording

        run = _RunWatch()
        choice = fileIO.FileChoice(preset=deck, unanswered=several_unanswered, refused=answer_refused,
                                   chosen=run.deck_chosen, none_found=refuse_unread_only)
        with recording() as records, run_guard(), fileIO.checking_configs(run.check), \
                fileIO.file_choice(choice), terminal_progress():
            rv = super().invoke(ctx)
        status, lines = closing_lines(records, run.deck, run.keyword())
        for line in lines:
            click.echo(line, err=True)
        return status or rv


def _require_config_files() -> None:
    """A bare `-c` chooses among the configuration files here: say so at once when there are none."""
    from hollex import fileIO

    found, _ = fileIO.find_files_with_extensions("./", extensions=[".yaml", ".yml"], recursive=False,
                                                 prefix="config")
    if not found:
        raise click.ClickException(
            "-c without a file chooses among the configuration files here (config*.yaml, config*.yml), "
            "and there are none; make one with `zandrel to-img --generate-config`, "
            "name one with -c FILE, or leave out -c for the built-in settings"
        )


class _RunWatch:
    """What the front end learns about a run while the command makes it."""

    def __init__(self) -> None:
        self.settings: dict = {}  # the built-in defaults unless a configuration is read
        self.deck: str | None = None

    def check(self, data: dict, path: str) -> None:
        from zandrel.settings_check import SECTION, check_settings, expand_home

        check_settings(data, path)
        expand_home(data, path)
        self.settings = data.get(SECTION) or {}

    def deck_chosen(self, deck: str) -> None:
        from zandrel.deck_check import check_deck
        from zandrel.old_cuts import note_old_cuts

        check_deck(deck)
        self.deck = deck
        note_old_cuts(deck, self.settings)

    def keyword(self) -> str:
        from zandrel.settings_layers import default_settings

        keyword = self.settings.get("search_keyword", default_settings()["search_keyword"])
        return keyword if isinstance(keyword, str) else str(keyword)


@functools.cache
def _guarded(command: click.Command) -> click.Command:
    return _GuardedCommand(command)


def _change_directory(ctx: click.Context, param: click.Parameter, value: str | None) -> str | None:
    """`-C DIR`: work in DIR from here on; the old folder comes back when the command ends."""
    if value is None:
        return None
    try:
        previous = os.getcwd()
    except OSError:
        previous = None
    try:
        os.chdir(value)
    except OSError as exc:
        raise click.BadParameter(f"cannot change to '{value}': {exc.strerror or exc}", ctx=ctx, param=param) from exc
    if previous is not None:
        ctx.call_on_close(lambda: os.chdir(previous))
    return value


_DECK_KEY = "zandrel.deck"


def _remember_deck(ctx: click.Context, param: click.Parameter, value: str | None) -> None:
    """`--deck FILE` / ZANDREL_DECK: checked when the run starts, in the folder it works in (after -C)."""
    if value:
        source = ctx.get_parameter_source(param.name)
        named_by = "ZANDREL_DECK" if source is click.core.ParameterSource.ENVIRONMENT else "--deck"
        ctx.meta[_DECK_KEY] = (os.path.expanduser(value), named_by)


class _FolderAtHome(click.Path):
    """A folder that must exist, where a leading `~` means the home folder (as a shell would give it)."""

    def __init__(self) -> None:
        super().__init__(exists=True, file_okay=False, dir_okay=True)

    def convert(self, value, param, ctx):
        if isinstance(value, str):
            value = os.path.expanduser(value)
        return super().convert(value, param, ctx)


def _deck_settings(envvar: str | None) -> dict:
    """`--deck FILE`, of the group and of `to-img` alike."""
    return {
        "envvar": envvar,
        "callback": _remember_deck,
        "expose_value": False,
        "metavar": "FILE",
        "help": "The deck to convert, without asking" + (f" (also {envvar}=FILE)." if envvar else "."),
    }


def _deck_option(envvar: str | None) -> click.Option:
    return click.Option(["--deck"], **_deck_settings(envvar))


def _choose_renderer(ctx: click.Context, param: click.Parameter, value: str | None) -> None:
    """`--renderer NAME`: the renderer the stand-in reads from ZANDREL_RENDERER, for this run."""
    if value is not None:
        os.environ[RENDERER_ENV] = value


#: The environment variables the command reads, for `zandrel --help`.
ENVIRONMENT_HELP = """\b
Environment:
  ZANDREL_DECK=FILE              the deck to convert (as --deck)
  ZANDREL_RENDERER=NAME          auto, builtin or libreoffice (as --renderer)
  PYCLI_DEBUG=1                  debug logging (as to-img --debug)
  ZANDREL_SOFFICE_TIMEOUT=S      bound of each LibreOffice call, seconds (default 120)
  ZANDREL_SOFFICE_MEMORY=MIB     LibreOffice's memory bound, MiB or 'unlimited' (default 4096)
  ZANDREL_BUILTIN_TIMEOUT=S      bound of the built-in renderer per slide, seconds (default 60)
  ZANDREL_EXTERNAL_LINKS=local   follow links to local files (default: no link is followed)
"""


@click.group(cls=ZandrelGroup, context_settings={"help_option_names": ["-h", "--help"]}, epilog=ENVIRONMENT_HELP)
@click.version_option(package_name="zandrel", prog_name="zandrel")
@click.option(
    "-C",
    "directory",
    type=_FolderAtHome(),
    callback=_change_directory,
    expose_value=False,
    metavar="DIR",
    help="Run as if zandrel was started in DIR.",
)
@click.option("--deck", **_deck_settings("ZANDREL_DECK"))
@click.option(
    "--renderer",
    type=click.Choice(RENDERERS),
    callback=_choose_renderer,
    expose_value=False,
    help="Who draws the slides: auto, builtin or libreoffice (also ZANDREL_RENDERER=NAME).",
)
def cli() -> None:
    """zandrel: tools for PowerPoint presentations."""
    from hollex import app_logging

    app_logging.setup_logging("Zandrel", debug=os.environ.get("PYCLI_DEBUG") == "1", file=None)


def main(argv: list[str] | None = None) -> None:
    cli.main(args=argv, prog_name="zandrel")
