// The warning lines of `run`: every text reaches standard error once per run.
#pragma once

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora::cli {

/// The warnings printed so far: each text reaches standard error once.
class WarningStream {
public:
    explicit WarningStream(std::ostream& err) : err_(err) {}

    /// Prints every text, repeated or not, and remembers it.
    void print_all(const std::vector<std::string>& texts) {
        for (const auto& t : texts) {
            err_ << "warning: " << t << '\n';
            printed_.insert(t);
        }
        err_.flush();
    }
    /// Prints and returns the texts not printed before, each once.
    std::vector<std::string> print_new(const std::vector<std::string>& texts) {
        std::vector<std::string> kept;
        for (const auto& t : texts) {
            if (printed_.insert(t).second) {
                kept.push_back(t);
                err_ << "warning: " << t << '\n';
            }
        }
        err_.flush();
        return kept;
    }

private:
    std::ostream& err_;
    std::unordered_set<std::string> printed_;
};

}  // namespace velmora::cli
