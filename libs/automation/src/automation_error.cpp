#include "velmora/automation/automation_error.hpp"

namespace velmora::automation {

AutomationError AutomationError::message(std::string text) {
    return AutomationError(Plain{std::move(text)});
}

AutomationError AutomationError::io(std::string text) {
    return AutomationError(Io{std::move(text)});
}

AutomationError::Kind AutomationError::kind() const {
    return static_cast<Kind>(value_.index());
}

const engine::CommandError* AutomationError::command_error() const {
    return std::get_if<engine::CommandError>(&value_);
}

std::string AutomationError::text() const {
    struct Show {
        std::string operator()(const engine::CommandError& e) const { return e.text(); }
        std::string operator()(const Plain& p) const { return p.text; }
        std::string operator()(const Io& e) const { return "I/O: " + e.text; }
        std::string operator()(const io::IoError& e) const { return e.to_string(); }
        std::string operator()(const format::BundleError& e) const { return e.message(); }
    };
    return std::visit(Show{}, value_);
}

}  // namespace velmora::automation
