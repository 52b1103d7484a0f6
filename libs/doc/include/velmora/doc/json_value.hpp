// A JSON value held by records without pulling the JSON library into their headers. Objects keep
// their members in ascending byte order of the keys; numbers keep unsigned integers, negative
// integers and floating-point numbers apart. Include <nlohmann/json.hpp> to look inside.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace velmora::doc {

class JsonValue {
public:
    JsonValue();                         // null
    JsonValue(const nlohmann::json& v);  // NOLINT: implicit, a JSON value is a JsonValue
    JsonValue(nlohmann::json&& v);       // NOLINT
    JsonValue(const JsonValue& o);
    JsonValue(JsonValue&& o) noexcept;
    JsonValue& operator=(const JsonValue& o);
    JsonValue& operator=(JsonValue&& o) noexcept;
    ~JsonValue();

    const nlohmann::json& get() const;
    nlohmann::json& get();
    /// True for null, an empty object and an empty array.
    bool empty() const;

    /// Same kind and value: arrays element by element, objects member by member.
    friend bool operator==(const JsonValue& a, const JsonValue& b);

private:
    std::unique_ptr<nlohmann::json> v_;
};

}  // namespace velmora::doc
