// The grammars of `agent` and `ombrix`: each command line read into its record, and the lines the
// parser rejects, through the same parser and readers as a typed command line.
#include <gtest/gtest.h>

#include "cli.hpp"
#include "gateway_env.hpp"

namespace vorq::test {
namespace {

// Puts the program name in front, because parse_command_line reads a whole command line that
// includes it. The result is either the parsed Cli or the ParserExit the parser would end with.
std::variant<Cli, ParserExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "vorq");
    return parse_command_line(words);
}

// On rejection this records a non-fatal failure with the parser's text and gives nullopt, so the
// caller's ASSERT_TRUE ends the test. It reads words.at(1), so `words` needs at least a group and
// a subcommand.
std::optional<Commands> command_of(const std::vector<std::string>& words) {
    auto parsed = parse(words);
    if (const auto* exit = std::get_if<ParserExit>(&parsed)) {
        ADD_FAILURE() << words.at(0) << " " << words.at(1) << ": rejected: " << exit->text;
        return std::nullopt;
    }
    return std::get<Cli>(parsed).command;
}

// Each case is compared with AgentCommand's operator==, so every field of the record must match,
// not only the alternative.
TEST(GatewayGrammar, AgentCommandsReadIntoTheirRecords) {
    namespace a = agent_command;
    // The question is kept exactly as typed, inner and outer spaces included. After "--" a word
    // such as "-v" is read as the question instead of an option.
    const std::pair<std::vector<std::string>, AgentCommand> cases[] = {
        {{"start"}, a::Start{}},
        {{"stop"}, a::Stop{}},
        {{"restart"}, a::Restart{}},
        {{"status"}, a::Status{}},
        {{"chat"}, a::Chat{}},
        {{"ask", " a  b "}, a::Ask{" a  b "}},
        {{"ask", "--", "-v"}, a::Ask{"-v"}},
        {{"logs"}, a::Logs{}},
        {{"config"}, a::Config{}},
        {{"memory", "ls"}, a::Memory{agent_memory_command::Ls{}}},
        {{"memory", "flush"}, a::Memory{agent_memory_command::Flush{}}},
        {{"rag", "index"}, a::Rag{agent_rag_command::Index{}}},
        {{"rag", "query", "a b"}, a::Rag{agent_rag_command::Query{"a b"}}},
        {{"tasks"}, a::Tasks{}},
        {{"fluxen"}, a::Fluxen{}},
        {{"qelm"}, a::Qelm{}},
        {{"ventrel"}, a::Ventrel{}},
    };
    for (const auto& [args, expected] : cases) {
        // The group word goes first, so `args.front()` in the messages names the subcommand under
        // test.
        std::vector<std::string> words = args;
        words.insert(words.begin(), "agent");
        const auto command = command_of(words);
        // Stops at the first case that is rejected or read into another group, since reading a
        // wrong alternative with std::get would throw.
        ASSERT_TRUE(command && std::holds_alternative<AgentCommand>(*command)) << args.front();
        EXPECT_TRUE(std::get<AgentCommand>(*command) == expected) << args.front();
    }
}

// Option values pass through unchecked: "CPU " keeps its space, the format "bogus" and the
// platform "nowhere" are accepted, and an empty --output stays "" instead of nullopt. Options may
// come in any order and in the "--name=value" form.
TEST(GatewayGrammar, OmbrixCommandsReadIntoTheirRecords) {
    namespace o = ombrix_command;
    // Record fields in order: Inference model, backend, device; Evaluate dataset, metrics;
    // Quantize model, format, output; Deploy model, platform.
    const std::pair<std::vector<std::string>, OmbrixCommand> cases[] = {
        {{"start"}, o::Start{}},
        {{"stop"}, o::Stop{}},
        {{"restart"}, o::Restart{}},
        {{"status"}, o::Status{}},
        {{"chat"}, o::Chat{}},
        {{"ask", "hi there"}, o::Ask{"hi there"}},
        {{"logs"}, o::Logs{}},
        {{"config"}, o::Config{}},
        {{"inference"}, o::Inference{}},
        {{"inference", "--device", "CPU "}, o::Inference{std::nullopt, std::nullopt, "CPU "}},
        {{"inference", "--backend=onnx", "--model", "m"}, o::Inference{"m", "onnx", std::nullopt}},
        {{"evaluate", "--dataset", "d"}, o::Evaluate{"d", std::nullopt}},
        {{"evaluate", "--metrics", "accuracy,f1", "--dataset", "d"}, o::Evaluate{"d", "accuracy,f1"}},
        {{"quantize", "--model", "m", "--format", "bogus"}, o::Quantize{"m", "bogus", std::nullopt}},
        {{"quantize", "--output", "", "--model", "m", "--format", "f"}, o::Quantize{"m", "f", ""}},
        {{"deploy", "--model", "m", "--platform", "nowhere"}, o::Deploy{"m", "nowhere"}},
    };
    for (const auto& [args, expected] : cases) {
        std::vector<std::string> words = args;
        words.insert(words.begin(), "ombrix");
        const auto command = command_of(words);
        ASSERT_TRUE(command && std::holds_alternative<OmbrixCommand>(*command)) << args.front();
        EXPECT_TRUE(std::get<OmbrixCommand>(*command) == expected) << args.back();
    }
}

// Covers unknown subcommands, a missing or extra positional word, a missing required option, an
// option without its value, the unknown short "-m" and an unknown long option.
TEST(GatewayGrammar, IncompleteOrExtraWordsAreRejectedWithCode2) {
    const std::vector<std::string> rejected[] = {
        {"agent", "bogus"},
        {"agent", "ask"},
        {"agent", "ask", "a", "b"},
        {"agent", "status", "extra"},
        {"agent", "memory", "purge"},
        {"agent", "rag", "query"},
        {"agent", "rag", "query", "a", "b"},
        {"ombrix", "ask"},
        {"ombrix", "ask", "a", "b"},
        {"ombrix", "deploy", "--model", "m"},
        {"ombrix", "evaluate", "--metrics", "m"},
        {"ombrix", "quantize", "--model", "m"},
        {"ombrix", "inference", "--model"},
        {"ombrix", "inference", "-m", "x"},
        {"ombrix", "inference", "--temperature", "1"},
        {"ombrix", "bogus"},
    };
    // Each line must end in a ParserExit with code 2 written to standard error, never in a Cli.
    for (const auto& words : rejected) {
        const auto parsed = parse(words);
        const auto* exit = std::get_if<ParserExit>(&parsed);
        ASSERT_NE(exit, nullptr) << words.back();
        EXPECT_EQ(exit->code, 2) << words.back();
        EXPECT_EQ(exit->stream, ParserExit::Stream::err) << words.back();
    }
}

// A group named alone shows its help and ends with code 2; nothing is sent anywhere.
TEST(GatewayGrammar, AGroupWithoutSubcommandShowsItsHelp) {
    // One fake stands for both the agent and the inference service, so any request either gateway
    // sent would be recorded there.
    FakeHttpServer service;
    ClosedLoopbackPort closed;
    const Config config = gateway_config(closed.port(), service.port(), service.port());
    const std::pair<std::vector<std::string>, std::string> groups[] = {
        {{"agent"}, "Usage: vorq agent [OPTIONS] SUBCOMMAND"},
        {{"agent", "memory"}, "Usage: vorq agent memory [OPTIONS] SUBCOMMAND"},
        {{"agent", "rag"}, "Usage: vorq agent rag [OPTIONS] SUBCOMMAND"},
        {{"ombrix"}, "Usage: vorq ombrix [OPTIONS] SUBCOMMAND"},
    };
    // The usage text may be on either stream, so both are searched together.
    for (const auto& [args, usage] : groups) {
        const RunResult r = run_with(config, args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_NE((r.out + r.err).find(usage), std::string::npos) << r.out << r.err;
    }
    // A missing required option also ends with code 2, leaves standard output empty and sends no
    // request.
    const RunResult r = run_with(config, {"ombrix", "deploy", "--model", "m"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(service.requests().empty());
}

// Help ends with code 0, and each option is shown with its value name and its description.
TEST(GatewayGrammar, HelpNamesEveryOptionWithItsValueName) {
    RunOptions options;
    options.args = {"ombrix", "inference", "--help"};
    const RunResult r = run_vorq(options);
    EXPECT_EQ(r.code, 0);
    // The loop variable is a std::string, so each literal is copied before find is called.
    for (const std::string line : {"--model MODEL", "Model path or variant (e.g., ombrix-v2.2-q5_k_m.gguf)",
                                   "--backend BACKEND", "Backend type (llama_cpp | onnx | tensorrt)", "--device DEVICE",
                                   "Device type (cuda | cpu | auto)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The same options are reused with new words; the usage line must name the QUESTION
    // positional.
    options.args = {"agent", "rag", "query", "--help"};
    EXPECT_NE(run_vorq(options).out.find("Usage: vorq agent rag query [OPTIONS] QUESTION"), std::string::npos);
}

}  // namespace
}  // namespace vorq::test
