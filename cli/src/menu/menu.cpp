/*
 * Draws the dashboard frame and hands the pass to walk_menu_tree, limited to command paths the CLI
 * grammar defines. It also supplies the prompt wrappers and command-line builders that the menu
 * tree's entries use to turn lists and typed answers into a "vorq ..." line.
 */
#include "menu/menu.hpp"

#include "menu/menu_tree.hpp"
#include "output.hpp"
#include "vorq/text.hpp"

namespace vorq {

namespace {

// The legend lines are fixed text printed on every pass, whichever entries the grammar later lets
// the tree show.
void draw_frame(bool first_display) {
    if (first_display) {
        print_splash();
    } else {
        print_header(k_menu_title);
    }
    print_info("Arrow keys navigate, Enter runs, Esc leaves the current menu.");
    print_kv("Health", "doctor, status, node, pool, agent");
    print_kv("Stack", "services, deploy, config, version, update");
    print_kv("L1", "node and pool inspection");
    print_kv("Mine", "miner start, bench, stop, wallet send");
    print_kv("L2", "bridge transfers and dao vote paths");
    print_kv("L3", "agent, fluxen, qelm orchestration");
    write_stdout("\n");
}

}  // namespace

Result<MenuChoice> run_menu(bool first_display, Prompter& prompter) {
    draw_frame(first_display);
    return walk_menu_tree(prompter, grammar_commands());
}

// Uses a TerminalPrompter with the coloured theme for this one pass.
Result<MenuChoice> run_menu(bool first_display) {
    TerminalPrompter prompter(PromptTheme::coloured);
    return run_menu(first_display, prompter);
}

Result<std::optional<std::size_t>> prompt_select(Prompter& prompter, std::string_view title,
                                                 const std::vector<std::string>& items) {
    return prompter.select(title, items, SelectCancel::allowed, SelectStart::no_highlight);
}

Result<std::string> prompt_text(Prompter& prompter, std::string_view prompt,
                                std::optional<std::string_view> default_value) {
    return prompter.text(prompt, default_value, EmptyAnswer::refused);
}

Result<std::string> prompt_text_optional(Prompter& prompter, std::string_view prompt,
                                         std::optional<std::string_view> default_value) {
    return prompter.text(prompt, default_value, EmptyAnswer::accepted);
}

Argv argv_from_words(std::span<const std::string_view> words) {
    // "vorq" fills the program-name slot so the line parses like a typed command.
    Argv argv{"vorq"};
    for (std::string_view w : words) argv.emplace_back(w);
    return argv;
}

Argv with_program_name(std::vector<std::string> words) {
    Argv argv{"vorq"};
    for (auto& w : words) argv.push_back(std::move(w));
    return argv;
}

void push_flag_if_set(Argv& argv, std::string_view flag, std::string value) {
    if (trim_white_space(value).empty()) return;
    argv.emplace_back(flag);
    argv.push_back(std::move(value));
}

void push_backend_flag(Argv& argv, const std::optional<std::string>& backend) {
    if (!backend) return;
    argv.emplace_back("--backend");
    argv.push_back(*backend);
}

Result<std::optional<std::string>> prompt_gpu_backend(Prompter& prompter, bool osmir) {
    std::vector<std::string> backends = {"auto", "gpu", "metal", "opencl", "cuda"};
    // Removes "gpu" at index 1, so the picked index is read from the shortened list; for Osmir,
    // pick 1 is "metal".
    if (osmir) backends.erase(backends.begin() + 1);
    auto choice = prompt_select(prompter, "GPU backend", backends);
    if (!choice) return std::move(choice).error();
    // Cancelling and picking "auto" both give no backend, so push_backend_flag then adds no flag.
    if (!*choice || backends[**choice] == "auto") return std::optional<std::string>();
    return std::optional<std::string>(backends[**choice]);
}

// Any prompt error returns at once and drops what was built. Flags come out as pool, wallet,
// threads, backend, profile: pool "p:1", other answers blank, cuda, solo give "vorq mine start
// --pool p:1 --backend cuda --profile solo".
Result<Argv> prompt_mine_start(Prompter& prompter) {
    Argv argv{"vorq", "mine", "start"};

    // Unlike prompt_gpu_backend's list, this one offers "cpu".
    const std::vector<std::string> backends = {"auto", "cpu", "metal", "opencl", "cuda"};
    auto backend_choice = prompt_select(prompter, "Mining backend", backends);
    if (!backend_choice) return std::move(backend_choice).error();
    std::optional<std::string> backend;
    if (*backend_choice && backends[**backend_choice] != "auto") backend = backends[**backend_choice];

    const std::vector<std::string> profiles = {"pool", "solo", "benchmark", "dual"};
    auto profile_choice = prompt_select(prompter, "Mining profile", profiles);
    if (!profile_choice) return std::move(profile_choice).error();
    // Cancelling the profile list keeps going with "pool", so --profile is always appended.
    const std::string profile = *profile_choice ? profiles[**profile_choice] : std::string("pool");

    auto pool = prompt_text_optional(prompter, "Pool host:port (blank = config)");
    if (!pool) return std::move(pool).error();
    push_flag_if_set(argv, "--pool", std::move(*pool));
    auto wallet = prompt_text_optional(prompter, "Wallet override (blank = config)");
    if (!wallet) return std::move(wallet).error();
    push_flag_if_set(argv, "--wallet", std::move(*wallet));
    auto threads = prompt_text_optional(prompter, "Threads (blank = auto)");
    if (!threads) return std::move(threads).error();
    push_flag_if_set(argv, "--threads", std::move(*threads));
    push_backend_flag(argv, backend);
    argv.emplace_back("--profile");
    argv.push_back(profile);
    return argv;
}

}  // namespace vorq
