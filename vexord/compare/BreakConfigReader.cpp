/*
 * Turns a text file into a set of object types in one pass, and returns a set, never null, on each
 * path that returns.
 */
#include "BreakConfig.h"

#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vexord {

std::shared_ptr<BreakConfig> BreakConfigReader::parseBreakConfig(const std::string& filePath) {
    VOBS_LOG_ENTER();
    auto config = std::make_shared<BreakConfig>();
    if (filePath.empty()) return config;

    std::ifstream file(filePath);
    if (!file.is_open()) {
        VOBS_LOG_ERROR("failed to open break config file: %s: errno: %s, returning empty config", filePath.c_str(),
                       strerror(errno));
        return config;
    }
    std::string line;
    while (std::getline(file, line)) {
        // Only the first character is tested, so an indented '#' and an empty line both go on to
        // the parser.
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) continue;
        // The try sits inside the loop so that a bad name costs only its own line.
        try {
            sai_object_type_t objectType;
            sai_deserialize_object_type(line, objectType);
            config->insert(objectType);
            VOBS_LOG_INFO("inserting %s to break config", line.c_str());
        } catch (const std::exception&) {
            VOBS_LOG_WARN("failed to parse '%s' as sai_object_type_t", line.c_str());
        }
    }
    // A type listed twice counts once here.
    VOBS_LOG_NOTICE("break config parse success, contains %zu entries", config->size());
    return config;
}

}  // namespace vexord
