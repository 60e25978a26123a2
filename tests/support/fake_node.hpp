// Test support: a fake vorq node, a JSON-RPC server on 127.0.0.1 (ephemeral port) running on a
// thread of its own. It answers each request line per method from a script, records every request
// line, and misbehaves on demand (per connection or per reply). It stops in its destructor, closing
// every connection it still holds.
//
//   FakeNode node;
//   node.on("getChainInfo", nlohmann::json{{"chain_height", 7}});
//   node.on("getBlock", FakeReply::result(nullptr).with_id("x"));   // a wrong id
//   node.push_behaviour(FakeConnection::Reset);                     // the first connection resets
//   auto r = vorq::node_rpc_call("127.0.0.1", node.port(), "getChainInfo", {});
//   node.requests()[0].line == "{\"id\":1,...}\n"
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorq::test {

// How the fake node frames one reply to a request with id `request_id`.
class FakeReply {
public:
    // {"id":<request id>,"jsonrpc":"2.0","result":value} and LF.
    static FakeReply result(nlohmann::json value);
    // {"error":member,"id":<request id>,"jsonrpc":"2.0"} and LF.
    static FakeReply error(nlohmann::json member);
    // As result(), with the result member written verbatim (it may hold invalid UTF-8).
    static FakeReply result_text(std::string json_text);
    // The bytes alone, verbatim; no LF is added.
    static FakeReply raw(std::string bytes);
    // The reply {"id":<request id>,"jsonrpc":"2.0","result":"sized"} padded with blanks after the
    // JSON to a line of exactly `bytes` bytes, its LF included.
    static FakeReply line_of_size(std::size_t bytes);

    FakeReply& with_id(nlohmann::json id);        // a fixed id in place of the request's
    FakeReply& without_id();
    FakeReply& with_jsonrpc(nlohmann::json version);
    FakeReply& without_jsonrpc();
    FakeReply& with_blank_lines(int count, std::string blank = " \t\r\n");  // before the reply line
    FakeReply& with_trailing(std::string text);   // after the JSON, on the same line
    FakeReply& with_next_line(std::string line);  // a further line after the reply line

    // The bytes sent for a request whose id was `request_id` (null when it had none).
    std::string render(const nlohmann::json& request_id) const;

private:
    enum class Body { Result, Error, ResultText, Raw, Sized };
    Body m_body = Body::Result;
    nlohmann::json m_value;
    std::string m_text;
    std::size_t m_size = 0;
    std::optional<nlohmann::json> m_id;       // replaces the request's id
    bool m_drop_id = false;
    nlohmann::json m_jsonrpc = "2.0";
    bool m_drop_jsonrpc = false;
    int m_blank_count = 0;
    std::string m_blank;
    std::string m_trailing;
    std::string m_next_line;
};

// What the fake node does with one accepted connection.
enum class FakeConnection {
    Answer,          // read the request line, send the scripted reply, close
    AcceptAndClose,  // read the request line, close without sending anything
    Reset,           // read the request line, reset the connection (RST)
    Stall,           // read the request line, never answer; held until the node stops
    Trickle,         // send the scripted reply one byte at a time, trickle_interval apart
};

class FakeNode {
public:
    struct Request {
        std::string line;    // the bytes received up to and including the first LF
        std::string method;  // empty when the line is not a JSON object with a string method
        nlohmann::json id;   // null when absent
        std::chrono::steady_clock::time_point accepted_at;
    };

    FakeNode();
    ~FakeNode();
    FakeNode(const FakeNode&) = delete;
    FakeNode& operator=(const FakeNode&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] static std::string host() { return "127.0.0.1"; }

    // Scripts the reply to `method`; a method without a script gets the error
    // {"code":-32601,"message":"Method not found"}.
    FakeNode& on(const std::string& method, nlohmann::json result);
    FakeNode& on(const std::string& method, FakeReply reply);

    // What every connection does when no queued behaviour is left (Answer at first).
    void set_behaviour(FakeConnection behaviour);
    // Behaviours for the next connections, one each, in order.
    void push_behaviour(FakeConnection behaviour);
    void set_trickle_interval(std::chrono::milliseconds interval);

    // Every request line received so far, in arrival order.
    [[nodiscard]] std::vector<Request> requests() const;
    [[nodiscard]] std::size_t connection_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A port on 127.0.0.1 where nothing listens, so connections are refused.
std::uint16_t closed_port();

// A listener on 127.0.0.1 whose accept queue is full and never drained: a connect to it hangs
// (its SYNs are dropped) until the client gives up.
class BlackholeListener {
public:
    BlackholeListener();
    ~BlackholeListener();
    BlackholeListener(const BlackholeListener&) = delete;
    BlackholeListener& operator=(const BlackholeListener&) = delete;
    [[nodiscard]] std::uint16_t port() const { return m_port; }

private:
    int m_listener = -1;
    std::vector<int> m_fillers;
    std::uint16_t m_port = 0;
};

}  // namespace vorq::test
