// A notice of background work (the start-up update check) that comes while the chat loop waits
// for a line is held until the line is in, so it never lands inside the prompt line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/chat_loop.hpp"
#include "output.hpp"

namespace vorq {
namespace {

using namespace std::chrono_literals;

// Puts a pipe in place of a standard stream for the object's life.
class PipedStream {
public:
    explicit PipedStream(int stream) : m_stream(stream) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        m_saved = ::dup(stream);
        ::dup2(stream == STDIN_FILENO ? fds[0] : fds[1], stream);
        ::close(stream == STDIN_FILENO ? fds[0] : fds[1]);
        m_end = stream == STDIN_FILENO ? fds[1] : fds[0];
    }
    ~PipedStream() {
        ::dup2(m_saved, m_stream);
        ::close(m_saved);
        if (m_end >= 0) ::close(m_end);
    }
    PipedStream(const PipedStream&) = delete;
    PipedStream& operator=(const PipedStream&) = delete;
    int end() const { return m_end; }

private:
    int m_stream;
    int m_saved = -1;
    int m_end = -1;
};

// Whatever the pipe holds now, without waiting.
std::string drain(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::fcntl(fd, F_SETFL, flags);
    return text;
}

TEST(ChatLoopNotice, HeldWhileTheLoopWaitsForALine) {
    const ChatLoopText text{"  title", "  second", "you> ", "bye"};
    std::string shown;
    {
        PipedStream in(STDIN_FILENO);
        PipedStream out(STDOUT_FILENO);
        Status result = Error("not run");
        std::thread loop([&] { result = run_chat_loop(text, [](std::string_view) { return std::string("reply"); }); });

        // The prompt is out: the loop waits for a line.
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        while (!shown.ends_with("you> ") && std::chrono::steady_clock::now() < give_up) {
            shown += drain(out.end());
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(shown.ends_with("you> ")) << shown;
        print_background_notice("NOTICE\n");
        EXPECT_EQ(drain(out.end()), "");

        ASSERT_EQ(::write(in.end(), "exit\n", 5), 5);
        loop.join();
        EXPECT_TRUE(result.ok());
        shown += drain(out.end());
    }
    const std::size_t prompt = shown.find("you> ");
    ASSERT_NE(prompt, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(prompt), "you> NOTICE\n\n  \u25c9 bye\n\n") << shown;
}

}  // namespace
}  // namespace vorq
