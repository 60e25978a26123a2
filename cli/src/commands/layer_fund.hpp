// The family behind `bright-fold` and `calvessa`: each reads one daemon on the operator's own
// machine at a fixed loopback address, with one GET per invocation on a fresh connection, and
// prints the daemon's health, one of its two lists (at most 20 entries) or its fund. The settings
// are not read. The family differs only in the texts and paths of `LayerFundFamily`.
//
// Replies: lists and the fund come in the member `data` of an object. A daemon that cannot be
// reached (or does not answer within the time limit) or answers a status outside 2xx is one error
// line, and the command succeeds. A 2xx reply whose body is not JSON ends the command with the
// error "error decoding response body" (the JSON reader's message as its cause). Text from the
// daemon is printed without control characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "grammar.hpp"
#include "vorq/error.hpp"

namespace vorq {

// Time limit of each request, from connecting to the end of the reply.
inline constexpr std::chrono::milliseconds k_layer_fund_timeout{10'000};

// Most list entries shown; the header still counts them all.
inline constexpr std::size_t k_layer_fund_max_entries = 20;

// One of the two list subcommands. An entry shows as
// "  [{status}] {title}" + " ({detail})" when `detail_member` is set + " — {amount} VORQ".
struct LayerFundList {
    std::string_view word;
    std::string_view about;
    std::string_view path;           // from the daemon's root, with its leading "/"
    std::string_view title;          // header "{title} ({count})"
    std::string_view title_member;   // text member named after the status
    std::string_view detail_member;  // text member in parentheses; empty for none
    std::string_view amount_member;  // whole VORQ, an unsigned integer
    std::string_view no_list;        // shown when the reply has no list
};

struct LayerFundFamily {
    std::string_view service;  // "Bright Fold": "{service} unreachable: ...", "{service} daemon is healthy"
    LayerFundList first;
    LayerFundList second;
    std::string_view fund_header;
};

enum class LayerFundAction { status, first_list, second_list, balance };

// Adds status, the two list subcommands and balance to `group`.
void add_layer_fund_commands(CLI::App& group, const LayerFundFamily& family);

// The matched subcommand of `group`, or a reading error in the parser's form.
ReadResult<LayerFundAction> layer_fund_action_from_matches(const CLI::App& group, const LayerFundFamily& family);

// Runs one subcommand against the daemon at `base` ("http://127.0.0.1:8095", no trailing slash).
Status run_layer_fund(const LayerFundFamily& family, LayerFundAction action, std::string_view base,
                      std::chrono::milliseconds timeout);

}  // namespace vorq
