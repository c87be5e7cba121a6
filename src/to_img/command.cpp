// The to-img command: the command function and its click declaration
// (--config/-c, --generate-config, --debug). The command switches debug
// logging on when asked (the flag or PYCLI_DEBUG=1), writes the template and
// exits when asked, settles the configuration (the built-in defaults, a
// chosen config*.yaml or the named file), makes sure it has a settings
// section carrying the debug flag, runs ToImgApp and echoes its result,
// exiting with status 1 when the run did not succeed. The whole command as
// plain Python: python_equivalent.cmd_to_img.
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const char* const kParams[] = {"config", "generate_config", "debug"};

// click.echo(line) and click.echo(line, err=True), with the line made once
// the function is found, as Python evaluates `click.echo(f"...")`.
template <typename MakeLine>
void echo(const Globals& g, MakeLine&& make_line) {
    Method echo_line(g[Z_STR("click")].get(), Z_STR("echo"));
    Ref line = make_line();
    echo_line({line});
}

template <typename MakeLine>
void echo_error(const Globals& g, MakeLine&& make_line) {
    Method echo_line(g[Z_STR("click")].get(), Z_STR("echo"));
    Ref line = make_line();
    echo_line({line}, Z_KEYWORDS("err"), {Py_True});
}

Ref text(const Str& line) { return Ref::borrow(line.get()); }

// sys.exit(status). It raises SystemExit; a replaced one that returns lets
// the command go on, as it would in Python.
void exit_with(const Globals& g, int status) {
    Method exit(g[Z_STR("sys")].get(), Z_STR("exit"));
    exit({integer(status)});
}

// is_debug = debug or os.environ.get("PYCLI_DEBUG") == "1"; when on, the
// environment keeps it and debug logging is set up.
void decide_debug(const Globals& g, PyObject* debug) {
    Ref is_debug = Ref::borrow(debug);
    if (!truthy(debug)) {
        Ref environment = getattr(g[Z_STR("os")].get(), Z_STR("environ"));
        Ref value = call_method(environment.get(), Z_STR("get"), {Z_STR("PYCLI_DEBUG")});
        is_debug = check(PyObject_RichCompare(value.get(), Z_STR("1").get(), Py_EQ));
    }
    if (truthy(is_debug.get())) {
        Ref environment = getattr(g[Z_STR("os")].get(), Z_STR("environ"));
        check_status(PyObject_SetItem(environment.get(), Z_STR("PYCLI_DEBUG").get(), Z_STR("1").get()));
        hollex::setup_logging(g, true);
    }
}

// The empty -c value: pick one of the config*.yaml files here. The only one
// is taken; among several the user chooses; with none (or none chosen) the
// command ends with an error and status 1.
Ref choose_config(const Globals& g, Ref config) {
    Ref res_find = hollex::find_config_files(g);
    Ref files = item(res_find.get(), 0);
    Ref names = item(res_find.get(), 1);
    // files and len(files) <op> n, evaluated as Python evaluates it.
    auto count_is = [&](const Int& n, int op) {
        if (!truthy(files.get())) {
            return false;
        }
        Ref found = builtins::len(g, g[Z_STR("len")], files.get());
        return truthy(check(PyObject_RichCompare(found.get(), n.get(), op)).get());
    };
    if (count_is(Z_INT(1), Py_EQ)) {
        config = item(files.get(), 0);
        hollex::info(g[Z_STR("log")].get(),
                     [&] { return Z_MESSAGE("💬 偵測到僅有單一設定檔，已自動選用：{}")({config}); });
    } else if (count_is(Z_INT(2), Py_GE)) {
        echo(g, [] { return text(Z_STR("\n--- 💬 偵測到現有設定檔，請選擇一個使用 (直接按 Enter 取消) ---")); });
        Ref selected = hollex::interactive_select_files(g, files.get(), names.get());
        if (truthy(selected.get())) {
            config = item(item(selected.get(), 0).get(), 0);
        }
    }
    if (!truthy(config.get())) {
        echo_error(g, [] {
            return text(Z_STR("Error: Please provide a YAML file path using --config or choose one from the list."));
        });
        exit_with(g, 1);
    }
    return config;
}

// The configuration dictionary: the built-in defaults without -c, else the
// named (or chosen) file, which must exist.
Ref load_config(const Globals& g, Ref config) {
    if (config.get() == Py_None) {
        return hollex::load_yaml_string(g);
    }
    if (check_status(PyObject_RichCompareBool(config.get(), Z_STR("").get(), Py_EQ))) {
        config = choose_config(g, config);
    }
    if (!truthy(call_method(make_path(g, config.get()).get(), Z_STR("exists")).get())) {
        echo_error(g, [&] { return Z_MESSAGE("Error: Config file '{}' does not exist.")({config}); });
        exit_with(g, 1);
    }
    return hollex::load_yaml_config(g, config.get());
}

// The settings section exists, and carries the --debug flag when given.
void prepare_section(PyObject* loaded_cfg, PyObject* debug) {
    if (!check_status(PySequence_Contains(loaded_cfg, Z_STR("config").get()))) {
        Ref section = check(PyDict_New());
        check_status(PyObject_SetItem(loaded_cfg, Z_STR("config").get(), section.get()));
    }
    if (truthy(debug)) {
        Ref section = check(PyObject_GetItem(loaded_cfg, Z_STR("config").get()));
        check_status(PyObject_SetItem(section.get(), Z_STR("debug").get(), Py_True));
    }
}

Ref cmd_to_img(const Globals& g, Args args) {
    PyObject* generate_config = args[1];
    PyObject* debug = args[2];

    decide_debug(g, debug);
    if (truthy(generate_config)) {
        Ref out_path = hollex::save_yaml_template(g);
        echo(g, [&] { return Z_MESSAGE("✅ Success! Template file created at: {}")({out_path}); });
        exit_with(g, 0);
    }
    Ref loaded_cfg = load_config(g, Ref::borrow(args[0]));
    if (loaded_cfg.get() == Py_None) {
        return Ref::borrow(Py_None);
    }
    prepare_section(loaded_cfg.get(), debug);

    Ref app = call(g[Z_STR("ToImgApp")].get(), {loaded_cfg});
    Ref outcome = call_method(app.get(), Z_STR("run"));
    Ref pair[2];  // success, msg
    unpack(outcome.get(), pair, 2);
    if (truthy(pair[0].get())) {
        echo(g, [&] { return Z_MESSAGE("✅ Done: {}")({pair[1]}); });
    } else {
        echo_error(g, [&] { return Z_MESSAGE("❌ Error: {}")({pair[1]}); });
        exit_with(g, 1);
    }
    return Ref::borrow(Py_None);
}

const Str kHelp("Convert PPTX slides containing target keyword into cropped GIF/images.");
const Str kConfigHelp(
    "Specify the YAML config file path. If -c is provided without arguments, it will trigger interactive config "
    "selection.");
const Str kEpilog(
    "\b\n"
    "Examples:\n"
    "  1. Generate config template:\n"
    "     zandrel to-img --generate-config\n"
    "\b\n"
    "  2. Run with configuration:\n"
    "     zandrel to-img -c config.yaml\n"
    "\b\n"
    "  3. Interactive config selection (when -c is provided without arguments):\n"
    "     zandrel to-img -c\n"
    "\b\n"
    "  4. Run with default settings (Direct mode):\n"
    "     zandrel to-img\n");

// decorated = decorator(decorated)
void apply(Ref& decorated, const Ref& decorator) { decorated = call(decorator.get(), {decorated}); }

}  // namespace

const FunctionDef kCmdToImg = function_def("cmd_to_img", nullptr, "Command entry point for ToImg", kParams, cmd_to_img);

// The decorators, innermost first: --debug, --generate-config, --config,
// then the command itself.
Ref declare_command(const Globals& g, PyObject* function) {
    Ref click = g[Z_STR("click")];
    Ref decorated = Ref::borrow(function);
    apply(decorated, call_method(click.get(), Z_STR("option"), {Z_STR("--debug")}, Z_KEYWORDS("is_flag", "help"),
                                 {Py_True, Z_STR("Enable debug mode")}));
    apply(decorated,
          call_method(click.get(), Z_STR("option"), {Z_STR("--generate-config")}, Z_KEYWORDS("is_flag", "help"),
                      {Py_True, Z_STR("Generate config_to_img_template.yaml")}));
    Ref path_type = call_method(click.get(), Z_STR("Path"));
    apply(decorated, call_method(click.get(), Z_STR("option"), {Z_STR("--config"), Z_STR("-c")},
                                 Z_KEYWORDS("type", "help"), {path_type, kConfigHelp}));
    apply(decorated, call_method(click.get(), Z_STR("command"), {}, Z_KEYWORDS("name", "help", "epilog"),
                                 {Z_STR("to-img"), kHelp, kEpilog}));
    return decorated;
}

}  // namespace zandrel
