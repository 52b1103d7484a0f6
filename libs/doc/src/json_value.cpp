#include "velmora/doc/json_value.hpp"

#include <nlohmann/json.hpp>

namespace velmora::doc {

namespace {
const nlohmann::json& null_json() {
    static const nlohmann::json kNull;
    return kNull;
}
}  // namespace

JsonValue::JsonValue() : v_(std::make_unique<nlohmann::json>()) {}
JsonValue::JsonValue(const nlohmann::json& v) : v_(std::make_unique<nlohmann::json>(v)) {}
JsonValue::JsonValue(nlohmann::json&& v) : v_(std::make_unique<nlohmann::json>(std::move(v))) {}
JsonValue::JsonValue(const JsonValue& o) : v_(std::make_unique<nlohmann::json>(o.get())) {}
JsonValue::JsonValue(JsonValue&& o) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue& o) {
    if (this != &o)
        v_ = std::make_unique<nlohmann::json>(o.get());
    return *this;
}
JsonValue& JsonValue::operator=(JsonValue&& o) noexcept = default;
JsonValue::~JsonValue() = default;

const nlohmann::json& JsonValue::get() const {
    return v_ ? *v_ : null_json();
}

nlohmann::json& JsonValue::get() {
    if (!v_)
        v_ = std::make_unique<nlohmann::json>();
    return *v_;
}

bool JsonValue::empty() const {
    return get().empty();
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    return a.get() == b.get();
}

}  // namespace velmora::doc
