// The to-img command: the command function and its click declaration.
//
//     @click.command(name="to-img", help=..., epilog=...)
//     @click.option("--config", "-c", type=click.Path(), help=...)
//     @click.option("--generate-config", is_flag=True, help=...)
//     @click.option("--debug", is_flag=True, help="Enable debug mode")
//     def cmd_to_img(config, generate_config, debug):
//         """Command entry point for ToImg"""
//         is_debug = debug or os.environ.get("PYCLI_DEBUG") == "1"
//         if is_debug:
//             os.environ["PYCLI_DEBUG"] = "1"
//             app_logging.setup_logging("Zandrel", debug=True, file=None)
//         if generate_config:
//             out_path = fileIO.save_yaml_template(DEFAULT_YAML_CONTENT, "config_to_img_template.yaml")
//             click.echo(f"✅ Success! Template file created at: {out_path}")
//             sys.exit(0)
//         ...  # settle loaded_cfg: the defaults, a chosen config*.yaml, or the named file
//         if loaded_cfg is None:
//             return
//         if "config" not in loaded_cfg:
//             loaded_cfg["config"] = {}
//         if debug:
//             loaded_cfg["config"]["debug"] = True
//         app = ToImgApp(loaded_cfg)
//         success, msg = app.run()
//         if success:
//             click.echo(f"✅ Done: {msg}")
//         else:
//             click.echo(f"❌ Error: {msg}", err=True)
//             sys.exit(1)
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const Str kOs("os");
const Str kSys("sys");
const Str kClick("click");
const Str kLog("log");
const Str kToImgApp("ToImgApp");
const Str kDefaultYamlContentName("DEFAULT_YAML_CONTENT");
const Str kEnviron("environ");
const Str kGet("get");
const Str kEcho("echo");
const Str kExit("exit");
const Str kExists("exists");
const Str kRunMethod("run");
const Str kOption("option");
const Str kCommand("command");
const Str kPathType("Path");
const Str kPycliDebug("PYCLI_DEBUG");
const Str kOne("1");
const Str kEmpty("");
const Str kConfig("config");
const Str kDebug("debug");

const Str kChooseConfig("\n--- 💬 偵測到現有設定檔，請選擇一個使用 (直接按 Enter 取消) ---");
const Str kNoConfig("Error: Please provide a YAML file path using --config or choose one from the list.");
const Message kSingleConfig("💬 偵測到僅有單一設定檔，已自動選用：{}");
const Message kTemplateWritten("✅ Success! Template file created at: {}");
const Message kMissingConfig("Error: Config file '{}' does not exist.");
const Message kDone("✅ Done: {}");
const Message kFailed("❌ Error: {}");

const Keywords kErr("err");

void echo(const Globals& g, Obj line) { call_method(g[kClick].get(), kEcho, {line}); }

void echo_error(const Globals& g, Obj line) { call_method(g[kClick].get(), kEcho, {line}, kErr, {Py_True}); }

[[noreturn]] void exit_with(const Globals& g, int status) {
    call_method(g[kSys].get(), kExit, {integer(status)});
    // sys.exit returned instead of raising SystemExit (it was replaced).
    raise(PyExc_SystemError, "sys.exit() returned");
}

// is_debug = debug or os.environ.get("PYCLI_DEBUG") == "1"; when on, the
// environment keeps it and debug logging is set up.
void decide_debug(const Globals& g, PyObject* debug) {
    Ref is_debug = Ref::borrow(debug);
    if (!truthy(debug)) {
        Ref environ = getattr(g[kOs].get(), kEnviron);
        Ref value = call_method(environ.get(), kGet, {kPycliDebug});
        is_debug = check(PyObject_RichCompare(value.get(), kOne.get(), Py_EQ));
    }
    if (truthy(is_debug.get())) {
        Ref environ = getattr(g[kOs].get(), kEnviron);
        check_status(PyObject_SetItem(environ.get(), kPycliDebug.get(), kOne.get()));
        hollex::setup_logging(g, true);
    }
}

// The empty -c value: pick one of the config*.yaml files here.
Ref choose_config(const Globals& g, Ref config) {
    Ref res_find = hollex::find_config_files(g);
    Ref files = item(res_find.get(), 0);
    Ref names = item(res_find.get(), 1);
    Ref found = truthy(files.get()) ? builtins::len(g, files.get()) : integer(0);
    Ref one = integer(1);
    if (check_status(PyObject_RichCompareBool(found.get(), one.get(), Py_EQ))) {
        config = item(files.get(), 0);
        hollex::info(g[kLog].get(), kSingleConfig({config}));
    } else if (check_status(PyObject_RichCompareBool(found.get(), one.get(), Py_GT))) {
        echo(g, kChooseConfig);
        Ref selected = hollex::interactive_select_files(g, files.get(), names.get());
        if (truthy(selected.get())) {
            config = item(item(selected.get(), 0).get(), 0);
        }
    }
    if (!truthy(config.get())) {
        echo_error(g, kNoConfig);
        exit_with(g, 1);
    }
    return config;
}

// The configuration dictionary: the built-in defaults without -c, else the
// named (or chosen) file, which must exist.
Ref load_config(const Globals& g, Ref config) {
    if (config.get() == Py_None) {
        return hollex::load_yaml_string(g, g[kDefaultYamlContentName].get());
    }
    if (check_status(PyObject_RichCompareBool(config.get(), kEmpty.get(), Py_EQ))) {
        config = choose_config(g, config);
    }
    if (!truthy(call_method(make_path(g, config.get()).get(), kExists).get())) {
        echo_error(g, kMissingConfig({config}));
        exit_with(g, 1);
    }
    return hollex::load_yaml_config(g, config.get());
}

// The settings section exists, and carries the --debug flag when given.
void prepare_section(PyObject* loaded_cfg, PyObject* debug) {
    if (!check_status(PySequence_Contains(loaded_cfg, kConfig.get()))) {
        Ref section = check(PyDict_New());
        check_status(PyObject_SetItem(loaded_cfg, kConfig.get(), section.get()));
    }
    if (truthy(debug)) {
        Ref section = check(PyObject_GetItem(loaded_cfg, kConfig.get()));
        check_status(PyObject_SetItem(section.get(), kDebug.get(), Py_True));
    }
}

Ref cmd_to_img(const Globals& g, Args args) {
    PyObject* generate_config = args[1];
    PyObject* debug = args[2];

    decide_debug(g, debug);
    if (truthy(generate_config)) {
        Ref out_path = hollex::save_yaml_template(g, g[kDefaultYamlContentName].get());
        echo(g, kTemplateWritten({out_path}));
        exit_with(g, 0);
    }
    Ref loaded_cfg = load_config(g, Ref::borrow(args[0]));
    if (loaded_cfg.get() == Py_None) {
        return Ref::borrow(Py_None);
    }
    prepare_section(loaded_cfg.get(), debug);

    Ref app = call(g[kToImgApp].get(), {loaded_cfg});
    Ref outcome = call_method(app.get(), kRunMethod);
    Ref pair[2];  // success, msg
    unpack(outcome.get(), pair, 2);
    if (truthy(pair[0].get())) {
        echo(g, kDone({pair[1]}));
        return Ref::borrow(Py_None);
    }
    echo_error(g, kFailed({pair[1]}));
    exit_with(g, 1);
}

const char* const kParams[] = {"config", "generate_config", "debug"};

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

const Str kDebugOption("--debug");
const Str kDebugHelp("Enable debug mode");
const Str kGenerateOption("--generate-config");
const Str kGenerateHelp("Generate config_to_img_template.yaml");
const Str kConfigOption("--config");
const Str kConfigShortOption("-c");
const Str kCommandName("to-img");

const Keywords kFlagOption("is_flag", "help");
const Keywords kTypeOption("type", "help");
const Keywords kCommandKeywords("name", "help", "epilog");

// decorated = decorator(decorated)
void apply(Ref& decorated, const Ref& decorator) { decorated = call(decorator.get(), {decorated}); }

}  // namespace

const FunctionDef kCmdToImg =
    function_def("cmd_to_img", "cmd_to_img", "Command entry point for ToImg", kParams, cmd_to_img);

// The decorators, innermost first: --debug, --generate-config, --config,
// then the command itself.
Ref declare_command(const Globals& g, PyObject* function) {
    Ref click = g[kClick];
    Ref decorated = Ref::borrow(function);
    apply(decorated, call_method(click.get(), kOption, {kDebugOption}, kFlagOption, {Py_True, kDebugHelp}));
    apply(decorated, call_method(click.get(), kOption, {kGenerateOption}, kFlagOption, {Py_True, kGenerateHelp}));
    Ref path_type = call_method(click.get(), kPathType);
    apply(decorated, call_method(click.get(), kOption, {kConfigOption, kConfigShortOption}, kTypeOption,
                                 {path_type, kConfigHelp}));
    apply(decorated, call_method(click.get(), kCommand, {}, kCommandKeywords, {kCommandName, kHelp, kEpilog}));
    return decorated;
}

}  // namespace zandrel
