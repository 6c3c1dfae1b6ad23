// The outcome of resolving the selections: here the features turned on
// for other packages' requirements and the problems found on the way, each
// naming the two features concerned.
#pragma once

#include <string>

namespace VelmorantV4 {

struct ModResolution {
    // A feature turned on because another package's feature requires it.
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package_id;
        std::string required_by_feature_id;
    };
    // A problem concerning (package_id, feature_id) and (other_package_id,
    // other_feature_id); message is the whole sentence.
    struct Diagnostic {
        std::string message;
        std::string title;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };
};

} // namespace VelmorantV4
