// The whole notification path over the stand-in vendor library: a switch
// whose notification pointers are this process's trampolines, the handler,
// the processor with the real translator and database client, and one
// producer chosen by the test.
#pragma once

#include <mutex>

#include "NotificationHandler.h"
#include "NotificationProcessor.h"
#include "SaiSwitch.h"
#include "SwitchNotifications.h"
#include "switch_fixture.h"

namespace vexord_test {

// Records what would be published.
class CapturingProducer : public vexord::NotificationProducerBase {
public:
    // Only name and data are kept; the field values are dropped. The lock lets a test call sent()
    // while another thread publishes.
    void send(const std::string& name, const std::string& data, const std::vector<vobs::FieldValueTuple>&) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.emplace_back(name, data);
    }
    // Returns a copy made under the lock, so the caller can walk it while further notifications
    // are appended.
    std::vector<std::pair<std::string, std::string>> sent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_sent;
};

class NotificationTest : public SwitchTest {
protected:
    // Call this before createSwitchWithNotifications, which uses m_handler. The processing thread
    // is not started here; a test does that itself once its RIDs have VIDs.
    void buildPath(std::shared_ptr<vexord::NotificationProducerBase> producer) {
        // The callback reads m_processor when an item is processed, not now, while the pointer is
        // still being assigned. Capturing this instead of the shared pointer also keeps the
        // processor from owning itself.
        m_processor = std::make_shared<vexord::NotificationProcessor>(producer, m_client,
                                                                      [this](const vexord::NotificationItem& item) {
                                                                          std::lock_guard<std::mutex> lock(m_syncMutex);
                                                                          m_processor->syncProcessNotification(item);
                                                                      });
        // The processor must translate with the same translator that registerRid fills, or the
        // made-up session RIDs would have no VID.
        m_processor->m_translator = m_translator;

        m_handler = std::make_shared<vexord::NotificationHandler>(m_processor, 0);
        m_handler->setApiVersion(SAI_API_VERSION);

        // Each bind below stores its own copy of this pointer, so the handler stays alive as long
        // as m_sn can still call it.
        auto h = m_handler;
        m_sn = std::make_unique<vexord::SwitchNotifications>();
        using namespace std::placeholders;
        m_sn->onFdbEvent = std::bind(&vexord::NotificationHandler::onFdbEvent, h, _1, _2);
        m_sn->onNatEvent = std::bind(&vexord::NotificationHandler::onNatEvent, h, _1, _2);
        m_sn->onPortStateChange = std::bind(&vexord::NotificationHandler::onPortStateChange, h, _1, _2);
        m_sn->onPortHostTxReady = std::bind(&vexord::NotificationHandler::onPortHostTxReady, h, _1, _2, _3);
        m_sn->onQueuePfcDeadlock = std::bind(&vexord::NotificationHandler::onQueuePfcDeadlock, h, _1, _2);
        m_sn->onSwitchAsicSdkHealthEvent =
            std::bind(&vexord::NotificationHandler::onSwitchAsicSdkHealthEvent, h, _1, _2, _3, _4, _5, _6);
        m_sn->onSwitchShutdownRequest = std::bind(&vexord::NotificationHandler::onSwitchShutdownRequest, h, _1);
        m_sn->onSwitchStateChange = std::bind(&vexord::NotificationHandler::onSwitchStateChange, h, _1, _2);
        m_sn->onBfdSessionStateChange = std::bind(&vexord::NotificationHandler::onBfdSessionStateChange, h, _1, _2);
        m_sn->onIcmpEchoSessionStateChange =
            std::bind(&vexord::NotificationHandler::onIcmpEchoSessionStateChange, h, _1, _2);
        m_sn->onTwampSessionEvent = std::bind(&vexord::NotificationHandler::onTwampSessionEvent, h, _1, _2);
        m_sn->onTamTelTypeConfigChange = std::bind(&vexord::NotificationHandler::onTamTelTypeConfigChange, h, _1);
        m_sn->onHaSetEvent = std::bind(&vexord::NotificationHandler::onHaSetEvent, h, _1, _2);
        m_sn->onHaScopeEvent = std::bind(&vexord::NotificationHandler::onHaScopeEvent, h, _1, _2);
        // updateNotificationsPointers takes its replacements from this table, so it has to be set
        // before a switch is created.
        m_handler->setSwitchNotifications(m_sn->getSwitchNotifications());
    }

    // Switch create with every notification pointer replaced by ours.
    sai_object_id_t createSwitchWithNotifications() {
        std::vector<sai_attribute_t> attrs;
        auto* info = sai_metadata_get_object_type_info(SAI_OBJECT_TYPE_SWITCH);
        // The metadata array ends with a null entry, so no separate count is needed.
        for (size_t i = 0; info->attrmetadata[i]; i++) {
            auto* md = info->attrmetadata[i];
            // A negative notification type marks a pointer attribute that is not a notification
            // callback; those are left out.
            if (md->attrvaluetype != SAI_ATTR_VALUE_TYPE_POINTER || md->notificationtype < 0) continue;
            sai_attribute_t a{};
            a.id = md->attrid;
            a.value.ptr = reinterpret_cast<void*>(0x1);  // a foreign pointer the handler must replace
            attrs.push_back(a);
        }
        // Rewrites attrs in place and therefore has to precede createSwitch; otherwise the vendor
        // library would be handed the address 0x1 as a callback.
        m_handler->updateNotificationsPointers(static_cast<uint32_t>(attrs.size()), attrs.data());
        sai_object_id_t rid = createSwitch(attrs);
        m_switch = std::make_shared<vexord::SaiSwitch>(m_switchVid, rid, m_client, m_translator, m_sai, false);
        return rid;
    }

    // The order matters: processing stops first, then pending notifications are flushed while
    // trampolines, handler and processor still exist, and only then are these released. The null
    // check covers a test that never called buildPath.
    void TearDown() override {
        if (m_processor) m_processor->stopNotificationsProcessingThread();
        saistub::flushNotifications(std::chrono::seconds(5));
        m_switch.reset();
        m_sn.reset();
        m_handler.reset();
        m_processor.reset();
        SwitchTest::TearDown();
    }

    // A VID for a RID that only the translator knows (sessions and objects
    // the vendor library keeps no record of in these tests).
    sai_object_id_t registerRid(sai_object_type_t type, sai_object_id_t rid, uint64_t index) {
        // The VID is built from type and index alone, the rest being 0, so two objects of one type
        // need different indexes.
        sai_object_id_t vid = brontel::VirtualObjectIdManager::constructObjectId(type, 0, index, 0);
        m_translator->insertRidAndVid(rid, vid);
        return vid;
    }

    // Gives the text form, such as "oid:0x...", because tests search for it in serialized
    // notification data.
    std::string vidOf(sai_object_id_t rid) { return sai_serialize_object_id(m_client->getVidForRid(rid)); }

    // Held around every syncProcessNotification call made through the processor's callback.
    std::mutex m_syncMutex;
    std::shared_ptr<vexord::NotificationProcessor> m_processor;
    std::shared_ptr<vexord::NotificationHandler> m_handler;
    std::unique_ptr<vexord::SwitchNotifications> m_sn;
    std::shared_ptr<vexord::SaiSwitch> m_switch;
};

}  // namespace vexord_test
