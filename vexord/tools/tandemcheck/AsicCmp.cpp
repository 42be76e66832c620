/*
 * Loads two dump files into views, renumbers the second from the first's highest object index and
 * returns the verdict of ViewCmp. Exceptions thrown on the way are reported and end here as false.
 */
#include "AsicCmp.h"

#include "View.h"
#include "ViewCmp.h"

#include <vobs/logger.h>

#include <exception>
#include <iostream>

namespace tandemcheck {

AsicCmp::AsicCmp(std::shared_ptr<CommandLineOptions> options) : m_commandLineOptions(std::move(options)) {}

bool AsicCmp::compare() {
    VOBS_LOG_ENTER();
    const auto& files = m_commandLineOptions->m_files;
    // Checked before files[0] and files[1] are indexed; with one name or three, nothing is loaded.
    if (files.size() != 2) {
        VOBS_LOG_ERROR("ERROR: expected 2 input files, but given: %zu", files.size());
        return false;
    }

    try {
        auto va = std::make_shared<View>(files[0]);
        // Renumbered before it is compared: its view is built once, then.
        auto vb = std::make_shared<View>(files[1], View::Build::OnRenumbering);
        VOBS_LOG_NOTICE("max objects: %lu %lu", va->m_maxObjectIndex, vb->m_maxObjectIndex);

        vb->translateViewVids(va->m_maxObjectIndex);

        ViewCmp cmp(va, vb);
        return cmp.compareViews(m_commandLineOptions->m_dumpDiffToStdErr);
    } catch (const std::exception& e) {
        std::cerr << "Exception: " << e.what() << std::endl;
        VOBS_LOG_ERROR("Exception: %s", e.what());
        return false;
    }
}

}  // namespace tandemcheck
