// Running commands through the executor in tests: the JSON result, or the error text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velmora/engine/executor.hpp"
#include "velmora/engine/session.hpp"

namespace velmora::engine::testing {

/// The result as compact JSON text, or "error: " and the error's text.
inline std::string run(Session& s, std::string_view id, nlohmann::json p = nullptr) {
    auto r = execute_command(s, id, std::move(p));
    return r ? r->result().dump() : "error: " + r.error().text();
}

/// The result as JSON; a failure is a test failure and gives null.
inline nlohmann::json ok(Session& s, std::string_view id, nlohmann::json p = nullptr) {
    auto r = execute_command(s, id, std::move(p));
    EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().text());
    return r ? r->result() : nlohmann::json();
}

}  // namespace velmora::engine::testing
