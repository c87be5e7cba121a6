// The to-img command: the command function and its click declaration.
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

void echo(const Globals& g, const Ref& line, bool to_stderr = false) {
    Ref click = g["click"];
    if (to_stderr) {
        call_method(click.get(), "echo", {line.get()}, {{"err", Py_True}});
    } else {
        call_method(click.get(), "echo", {line.get()});
    }
}

[[noreturn]] void exit_with(const Globals& g, int status) {
    Ref sys = g["sys"];
    Ref code = integer(status);
    call_method(sys.get(), "exit", {code.get()});
    // sys.exit returned instead of raising SystemExit (it was replaced).
    throw_error(PyExc_SystemError, "sys.exit() returned");
}

// The empty -c value: pick one of the config*.yaml files here.
Ref choose_config(const Globals& g, Ref config) {
    Ref res_find = hollex::find_config_files(g);
    Ref files = item(res_find.get(), 0);
    Ref names = item(res_find.get(), 1);
    Py_ssize_t found = 0;
    if (truthy(files.get())) {
        found = PyObject_Length(files.get());
        if (found < 0) {
            throw_error();
        }
    }
    if (found == 1) {
        config = item(files.get(), 0);
        hollex::info(g["log"].get(), message({"💬 偵測到僅有單一設定檔，已自動選用：", config}));
    } else if (found >= 2) {
        echo(g, text("\n--- 💬 偵測到現有設定檔，請選擇一個使用 (直接按 Enter 取消) ---"));
        Ref selected = hollex::interactive_select_files(g, files.get(), names.get());
        if (truthy(selected.get())) {
            Ref first = item(selected.get(), 0);
            config = item(first.get(), 0);
        }
    }
    if (!truthy(config.get())) {
        echo(g, text("Error: Please provide a YAML file path using --config or choose one from the list."), true);
        exit_with(g, 1);
    }
    return config;
}

Ref cmd_to_img(const Globals& g, Args args) {
    Ref config = Ref::borrow(args[0]);
    PyObject* generate_config = args[1];
    PyObject* debug = args[2];

    // Debug mode: the flag, or PYCLI_DEBUG set to exactly "1".
    Ref is_debug = Ref::borrow(debug);
    if (!truthy(debug)) {
        Ref environ = getattr(g["os"].get(), "environ");
        Ref name = text("PYCLI_DEBUG");
        Ref value = call_method(environ.get(), "get", {name.get()});
        Ref wanted = text("1");
        is_debug = check(PyObject_RichCompare(value.get(), wanted.get(), Py_EQ));
    }
    if (truthy(is_debug.get())) {
        Ref environ = getattr(g["os"].get(), "environ");
        Ref name = text("PYCLI_DEBUG");
        Ref on = text("1");
        check_status(PyObject_SetItem(environ.get(), name.get(), on.get()));
        hollex::setup_logging(g, true);
    }

    if (truthy(generate_config)) {
        Ref out_path = hollex::save_yaml_template(g, g["DEFAULT_YAML_CONTENT"].get(), "config_to_img_template.yaml");
        echo(g, message({"✅ Success! Template file created at: ", out_path}));
        exit_with(g, 0);
    }

    Ref loaded_cfg = none();
    if (config.get() == Py_None) {
        loaded_cfg = hollex::load_yaml_string(g, g["DEFAULT_YAML_CONTENT"].get(), "預設設定");
    } else {
        Ref empty = text("");
        if (check_status(PyObject_RichCompareBool(config.get(), empty.get(), Py_EQ))) {
            config = choose_config(g, config);
        }
        Ref path = make_path(g, config.get());
        if (!truthy(call_method(path.get(), "exists").get())) {
            echo(g, message({"Error: Config file '", config, "' does not exist."}), true);
            exit_with(g, 1);
        }
        loaded_cfg = hollex::load_yaml_config(g, config.get());
    }
    if (loaded_cfg.get() == Py_None) {
        return none();
    }

    Ref section_key = text("config");
    if (!check_status(PySequence_Contains(loaded_cfg.get(), section_key.get()))) {
        Ref section = check(PyDict_New());
        check_status(PyObject_SetItem(loaded_cfg.get(), section_key.get(), section.get()));
    }
    if (truthy(debug)) {
        Ref section = check(PyObject_GetItem(loaded_cfg.get(), section_key.get()));
        Ref debug_key = text("debug");
        check_status(PyObject_SetItem(section.get(), debug_key.get(), Py_True));
    }

    Ref app_class = g["ToImgApp"];
    Ref app = call(app_class.get(), {loaded_cfg.get()});
    Ref outcome = call_method(app.get(), "run");
    Ref pair[2];
    unpack(outcome.get(), pair, 2);
    const Ref& success = pair[0];
    const Ref& msg = pair[1];
    if (truthy(success.get())) {
        echo(g, message({"✅ Done: ", msg}));
        return none();
    }
    echo(g, message({"❌ Error: ", msg}), true);
    exit_with(g, 1);
}

const char* const kParams[] = {"config", "generate_config", "debug"};

const char kHelp[] = "Convert PPTX slides containing target keyword into cropped GIF/images.";

const char kEpilog[] =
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
    "     zandrel to-img\n";

}  // namespace

const FunctionSpec kCmdToImg = {
    "cmd_to_img", "cmd_to_img", "Command entry point for ToImg", kParams, 3, 0, cmd_to_img,
};

// The decorators, innermost first: --debug, --generate-config, --config,
// then the command itself.
Ref declare_command(const Globals& g, PyObject* function) {
    Ref click = g["click"];
    Ref decorated = Ref::borrow(function);

    Ref debug_option = call_method(click.get(), "option", {text("--debug").get()},
                                   {{"is_flag", Py_True}, {"help", text("Enable debug mode").get()}});
    decorated = call(debug_option.get(), {decorated.get()});

    Ref generate_option =
        call_method(click.get(), "option", {text("--generate-config").get()},
                    {{"is_flag", Py_True}, {"help", text("Generate config_to_img_template.yaml").get()}});
    decorated = call(generate_option.get(), {decorated.get()});

    Ref path_type = call_method(click.get(), "Path");
    Ref config_help = text(
        "Specify the YAML config file path. If -c is provided without arguments, it will trigger interactive "
        "config selection.");
    Ref config_option = call_method(click.get(), "option", {text("--config").get(), text("-c").get()},
                                    {{"type", path_type.get()}, {"help", config_help.get()}});
    decorated = call(config_option.get(), {decorated.get()});

    Ref command = call_method(click.get(), "command", {},
                              {{"name", text("to-img").get()},
                               {"help", text(kHelp).get()},
                               {"epilog", text(kEpilog).get()}});
    return call(command.get(), {decorated.get()});
}

}  // namespace zandrel
