// The chat loops of `agent chat` and `ombrix chat` through the real binary, with standard input as
// a pipe: the banner, one request per line, the lines that leave, the end of input, failed turns,
// and failures of the terminal itself.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <thread>

#include "commands/agent.hpp"
#include "commands/chat_loop.hpp"
#include "gateway_env.hpp"

namespace vorq::test {
namespace {

using nlohmann::json;
using Reply = FakeHttpServer::Reply;

// This draws a border: two spaces, the left corner, 34 double bars, the right corner and a line
// feed.
std::string box_edge(std::string_view left, std::string_view right) {
    std::string line = "  " + std::string(left);
    for (int i = 0; i < 34; ++i) line += "\u2550";
    return line + std::string(right) + "\n";
}

// The expected layout is a blank line, the boxed title and second line between vertical bars, then
// the usage hint and a blank line.
std::string banner(std::string_view title_line, std::string_view second_line) {
    return "\n" + box_edge("\u2554", "\u2557") + "  \u2551" + std::string(title_line) + "\u2551\n" + "  \u2551" +
           std::string(second_line) + "\u2551\n" + box_edge("\u255a", "\u255d") +
           "  Type your message. 'exit' or Ctrl+C to quit.\n\n";
}

// Each box line holds 34 columns between its edges.
const std::string k_agent_banner = banner("  Ombrasel \u2014 VORQ AI Native       ", "  Native intelligence for VORQ    ");
const std::string k_ombrix_banner = banner("     Ombrix v2.2 Inference        ", "  Multi-Domain AI Native Agent    ");

// The farewell starts with a line feed because the last prompt leaves the cursor after its text.
const std::string k_agent_farewell = "\n" + info("Session closed. Goodbye!") + "\n";
const std::string k_ombrix_farewell = "\n" + info("Session ended. Until next time!") + "\n";

// A reply line is the marker, the text, then a blank line before the next prompt.
std::string agent_reply(std::string_view text) { return "  \u25c9 " + std::string(text) + "\n\n"; }

class ChatLoop : public ::testing::Test {
protected:
    ClosedLoopbackPort closed;
    FakeHttpServer agent;
    FakeHttpServer ombrix;
    // The closed port takes the first place, and the two fake servers serve the agent and ombrix.
    Config config = gateway_config(closed.port(), agent.port(), ombrix.port());

    // Both probes succeed so that each chat opens; tests that need a service down move its address
    // instead.
    void SetUp() override {
        agent.route("GET", "/health", Reply(200));
        ombrix.route("GET", "/health", Reply(200));
    }
    // This collects the bodies of requests whose target equals path, in arrival order, so /health
    // probes are left out.
    std::vector<std::string> bodies(const FakeHttpServer& server, const std::string& path) const {
        std::vector<std::string> found;
        for (const auto& r : server.requests())
            if (r.target == path) found.push_back(r.body);
        return found;
    }
};

TEST_F(ChatLoop, AgentSendsEachNonBlankLineAloneUntilExit) {
    agent.route("POST", "/chat", Reply(200, R"({"response":"pong"})"));
    // Here "hello" is sent, while the empty and whitespace-only lines are skipped yet still
    // prompted. "exit now" is sent without its \r because only a whole-line exit ends the loop. "
    // EXIT " ends the loop, so "ignored" is never read.
    const RunResult r = run_with_input(config, {"agent", "chat"}, "hello\n\n  \t \nexit now\r\n  EXIT \nignored\n");
    EXPECT_EQ(r.code, 0) << r.err;
    // There are five prompts, one for each line read up to and including EXIT.
    EXPECT_EQ(r.out, k_agent_banner + "  > " + agent_reply("pong") + "  > " + "  > " + "  > " + agent_reply("pong") +
                         "  > " + k_agent_farewell);
    EXPECT_EQ(bodies(agent, "/chat"), (std::vector<std::string>{R"({"message":"hello"})", R"({"message":"exit now"})"}));
    EXPECT_EQ(calls_of(agent).front(), "GET /health");
}

TEST_F(ChatLoop, TheLoopEndsOnExitQuitInAnyCaseOrTheEndOfInput) {
    // Surrounding whitespace and letter case do not matter. "EXIT" without a line feed also ends
    // the loop, as do empty input and input of only blank lines at end of input.
    for (const std::string input : {"exit\n", "Quit\n", "\tqUiT  \nhello\n", "EXIT", "", "\n\n"}) {
        const RunResult r = run_with_input(config, {"agent", "chat"}, input);
        EXPECT_EQ(r.code, 0) << input;
        EXPECT_TRUE(r.out.ends_with(k_agent_farewell)) << input;
    }
    // None of these inputs sends a message, including the hello after the quit.
    EXPECT_TRUE(bodies(agent, "/chat").empty());
}

TEST_F(ChatLoop, ALastLineWithoutLineFeedIsSent) {
    // The reply carries its text in a text member rather than response, and it is still shown.
    agent.route("POST", "/chat", Reply(200, R"({"text":"t"})"));
    const RunResult r = run_with_input(config, {"agent", "chat"}, "hi");
    EXPECT_EQ(r.out, k_agent_banner + "  > " + agent_reply("t") + "  > " + k_agent_farewell);
    EXPECT_EQ(bodies(agent, "/chat"), std::vector<std::string>{R"({"message":"hi"})"});
}

// A reply that is not JSON (a number out of range included) fails its turn only.
TEST_F(ChatLoop, AFailedTurnIsOneLineAndTheLoopGoesOn) {
    // The 502 plain-text body and the 200 body with an out-of-range number fail alike, with one
    // error line and a blank line.
    const std::string failed = "  \u2717 Error: error decoding response body\n\n";
    for (const Reply& reply : {Reply(502, "Bad Gateway", "text/plain"), Reply(200, R"({"response":"a","n":1e400})")}) {
        agent.route("POST", "/chat", reply);
        const RunResult r = run_with_input(config, {"agent", "chat"}, "one\ntwo\n");
        EXPECT_EQ(r.code, 0) << reply.body;
        EXPECT_EQ(r.out, k_agent_banner + "  > " + failed + "  > " + failed + "  > " + k_agent_farewell) << reply.body;
    }
    // Two runs of two lines each gave four requests, so every line was sent despite the failures.
    EXPECT_EQ(bodies(agent, "/chat").size(), 4u);

    // The first choice's content is present, yet the turn fails because the whole body must parse.
    ombrix.route("POST", "/v1/chat/completions", Reply(200, R"({"choices":[{"message":{"content":"x"}}],"t":-1e400})"));
    const RunResult r = run_with_input(config, {"ombrix", "chat"}, "one\ntwo\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, k_ombrix_banner + "  ombrix> " + failed + "  ombrix> " + failed + "  ombrix> " + k_ombrix_farewell);
}

TEST_F(ChatLoop, RepliesReachTheTerminalWithoutControlCharacters) {
    agent.route("POST", "/chat", Reply(200, R"({"response":"a\u001b[2Jb\nc"})"));
    const RunResult r = run_with_input(config, {"agent", "chat"}, "x\n");
    // ESC and the line feed inside the reply each become U+FFFD, so the reply stays on one line.
    EXPECT_NE(r.out.find(agent_reply("a\uFFFD[2Jb\uFFFDc")), std::string::npos) << r.out;
}

TEST_F(ChatLoop, OmbrixSendsChatCompletionsAndReadsTheFirstChoice) {
    ombrix.route("POST", "/v1/chat/completions", Reply(200, R"({"choices":[{"message":{"content":"hello back"}}]})"));
    // The input is trimmed to hello; the blank line is only prompted, and QUIT ends the loop.
    const RunResult r = run_with_input(config, {"ombrix", "chat"}, "  hello  \n\nQUIT\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, k_ombrix_banner + "  ombrix> " + agent_reply("hello back") + "  ombrix> " + "  ombrix> " +
                         k_ombrix_farewell);
    // The request body is the one user message plus the model, max_tokens and temperature, with
    // keys in alphabetical order.
    EXPECT_EQ(bodies(ombrix, "/v1/chat/completions"),
              std::vector<std::string>{
                  R"({"max_tokens":1024,"messages":[{"content":"hello","role":"user"}],"model":"ombrix-v2.2",)"
                  R"("temperature":0.7})"});
}

TEST_F(ChatLoop, AServiceThatIsDownGetsTwoLinesAndNoBanner) {
    config.agent.url = "http://127.0.0.1:" + std::to_string(closed.port());
    // The agent is moved by its URL, but ombrix only by its port, which is where its config holds
    // the address.
    config.ombrix->port = closed.port();
    const std::string down = "http://127.0.0.1:" + std::to_string(closed.port());
    RunResult r = run_with_input(config, {"agent", "chat"}, "hello\n");
    EXPECT_EQ(r.code, 0);
    // There is no banner and no farewell: the failed probe ends the command with exit code 0.
    EXPECT_EQ(r.out, err("Agent unreachable at " + down) + info("Start with: vorq agent start"));
    r = run_with_input(config, {"ombrix", "chat"}, "hello\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, err("Ombrix inference unreachable at " + down) + info("Start with: vorq ombrix start"));
}

// Standard input that cannot be read (a directory) ends the command with the system's reason.
TEST_F(ChatLoop, AnUnreadableStandardInputEndsTheCommandWithItsError) {
    const TempDir home;
    // The binary runs under sh here, so the config is written as .vorq/vorq.toml under a temporary
    // HOME.
    home.write(".vorq/vorq.toml", config_to_toml(config).value());
    for (const std::string group : {"agent", "ombrix"}) {
        RunOptions options;
        // sh redirects standard input from / and execs the binary with the group and chat, so the
        // first read hits a directory.
        options.args = {"-c", "exec \"$0\" \"$1\" chat < /", vorq_binary(), group};
        options.env = {{"HOME", home.str()}};
        const RunResult r = run_program("/bin/sh", options);
        EXPECT_EQ(r.code, 1) << group;
        // Standard error holds the top message, a blank line, then the cause with the system's
        // error number.
        EXPECT_EQ(r.err, "Error: cannot read standard input\n\nCaused by:\n    Is a directory (os error 21)\n");
        // The banner is already out, so the failure comes from the loop's first read.
        EXPECT_TRUE(r.out.starts_with(group == "agent" ? k_agent_banner : k_ombrix_banner));
    }
    EXPECT_TRUE(bodies(agent, "/chat").empty());
}

// A line longer than the loop accepts ends it with an error rather than filling memory.
TEST_F(ChatLoop, AnOverlongLineEndsTheCommandWithAnError) {
    // One byte over k_max_input_line is enough; the loop stops at that line, so the following
    // hello is never sent.
    const RunResult r = run_with_input(config, {"agent", "chat"}, std::string(k_max_input_line + 1, 'a') + "\nhello\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: input line longer than 1048576 bytes\n");
    // Output stops after the first prompt, with no farewell on standard output.
    EXPECT_EQ(r.out, k_agent_banner + "  > ");
    EXPECT_TRUE(bodies(agent, "/chat").empty());
}

// Standard output that goes away while the prompt waits: the next prompt cannot be written, and
// the loop ends with that error instead of reading on. Run in this process, with standard input
// and output on pipes the test holds.
TEST_F(ChatLoop, APromptThatCannotBeWrittenEndsTheLoopWithItsError) {
    // Standard input and output of this process on two pipes while alive; everything comes back
    // on the way out, whatever failed.
    struct Plumbing {
        // The test writes to in[1] to feed the loop and reads the loop's output from out[0].
        int in[2]{-1, -1}, out[2]{-1, -1};
        // These saved descriptors restore the process's streams in the destructor.
        int saved_in = ::dup(STDIN_FILENO), saved_out = ::dup(STDOUT_FILENO);
        // Ignoring SIGPIPE makes a write to the closed pipe fail with an error rather than kill
        // the test process.
        void (*previous_sigpipe)(int) = ::signal(SIGPIPE, SIG_IGN);
        std::thread loop;
        Plumbing() {
            if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[0]);
            ::close(out[1]);
        }
        ~Plumbing() {
            if (in[1] >= 0) ::close(in[1]);  // the loop meets the end of input
            // The join comes after input is closed, so a loop still waiting for a line can finish;
            // joining first could hang.
            if (loop.joinable()) loop.join();
            if (out[0] >= 0) ::close(out[0]);
            ::dup2(saved_in, STDIN_FILENO);
            ::dup2(saved_out, STDOUT_FILENO);
            ::close(saved_in);
            ::close(saved_out);
            ::signal(SIGPIPE, previous_sigpipe);
        }
    };

    Status result;
    std::string seen;
    {
        Plumbing io;
        // run_agent runs in this process on the redirected streams. The thread lives in io so that
        // an early assertion return still closes input and joins it.
        io.loop = std::thread([&] { result = run_agent(config, agent_command::Chat{}); });
        // The first prompt means the banner is out and the loop waits for a line.
        while (!seen.ends_with("  > ")) {
            pollfd p{io.out[0], POLLIN, 0};
            // Each read waits at most 10 seconds, so a stalled loop fails the test instead of
            // blocking it.
            ASSERT_EQ(::poll(&p, 1, 10000), 1) << seen;
            char buffer[4096];
            const ssize_t n = ::read(io.out[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(io.out[0]);  // nobody reads standard output any more
        // Setting -1 keeps the destructor from closing the descriptor a second time.
        io.out[0] = -1;
        // An empty line sends nothing but makes the loop print its next prompt, which now meets
        // the closed pipe.
        ASSERT_EQ(::write(io.in[1], "\n", 1), 1);
        // Joining here sets result before it is checked; the destructor's join then has nothing to
        // do.
        io.loop.join();
    }

    // Nothing past the first prompt was read, since the read end was closed.
    EXPECT_EQ(seen, k_agent_banner + "  > ");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "cannot write to standard output");
    // The single cause is the broken-pipe error as the system reports it.
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{"Broken pipe (os error 32)"});
}

}  // namespace
}  // namespace vorq::test
