// Display texts of the ICC error.
#include "velmora/cms/icc_error.hpp"

namespace velmora::cms {

std::string IccError::message() const {
    switch (kind) {
        case IccErrorKind::Truncated:
            return "ICC profile is truncated";
        case IccErrorKind::NotIcc:
            return "not an ICC profile (missing 'acsp' signature)";
        case IccErrorKind::Invalid:
            return "invalid ICC profile: " + text;
        case IccErrorKind::Unsupported:
            return "unsupported ICC feature: " + text;
    }
    return {};
}

}  // namespace velmora::cms
