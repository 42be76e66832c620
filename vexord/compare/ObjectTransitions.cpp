// How one temporary object becomes part of the current view. Until the
// candidate search and the transition rules exist, a comparison that needs a
// transition stops with an error before anything is queued or executed.
#include "ComparisonLogic.h"

#include <vobs/logger.h>

namespace vexord {

void ComparisonLogic::processObjectForViewTransition(AsicView& /*current*/, AsicView& /*temp*/,
                                                     const std::shared_ptr<SaiObj>& temporaryObj) {
    VOBS_LOG_ENTER();

    if (temporaryObj->getObjectStatus() == FINAL) return;
    VOBS_LOG_THROW("object transitions are not available: %s:%s", temporaryObj->m_typeName.c_str(),
                   temporaryObj->m_keyText.c_str());
}

void ComparisonLogic::removeExistingObjectFromCurrentView(AsicView& /*current*/, AsicView& /*temp*/,
                                                          const std::shared_ptr<SaiObj>& currentObj) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("object transitions are not available: %s:%s", currentObj->m_typeName.c_str(),
                   currentObj->m_keyText.c_str());
}

void ComparisonLogic::bringNonRemovableObjectToDefaultState(AsicView& /*current*/,
                                                            const std::shared_ptr<SaiObj>& currentObj) {
    VOBS_LOG_ENTER();
    VOBS_LOG_THROW("object transitions are not available: %s:%s", currentObj->m_typeName.c_str(),
                   currentObj->m_keyText.c_str());
}

}  // namespace vexord
