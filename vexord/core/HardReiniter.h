// Cold start from the stored ASIC state: every switch, object, entry and
// attribute that the database records is created again on the fresh ASIC,
// one switch after the other, and the VID/RID maps are rewritten once all
// of them succeeded.
#pragma once

#include "NotificationHandler.h"
#include "RedisClient.h"
#include "SaiSwitch.h"
#include "VirtualOidTranslator.h"

#include <brontel/SaiInterface.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexord {

class HardReiniter {
public:
    using ObjectIdMap = std::unordered_map<sai_object_id_t, sai_object_id_t>;

    HardReiniter(std::shared_ptr<RedisClient> client, std::shared_ptr<VirtualOidTranslator> translator,
                 std::shared_ptr<brontel::SaiInterface> vendorSai, std::shared_ptr<NotificationHandler> handler);
    virtual ~HardReiniter();

    std::map<sai_object_id_t, std::shared_ptr<SaiSwitch>> hardReinit();

private:
    void readAsicState();
    std::map<sai_object_id_t, std::shared_ptr<SaiSwitch>> rebuildSwitches();

    ObjectIdMap m_vidToRidMap;
    ObjectIdMap m_ridToVidMap;
    std::map<sai_object_id_t, ObjectIdMap> m_switchVidToRid;
    std::map<sai_object_id_t, ObjectIdMap> m_switchRidToVid;
    std::map<sai_object_id_t, std::vector<std::string>> m_switchMap;

    std::shared_ptr<brontel::SaiInterface> m_vendorSai;
    std::shared_ptr<RedisClient> m_client;
    std::shared_ptr<VirtualOidTranslator> m_translator;
    std::shared_ptr<NotificationHandler> m_handler;
};

}  // namespace vexord
